/*
 * Brings a picture file down to a small square JPEG and, separately, makes and checks profile
 * names. CargarArchivo decodes and shrinks the picture, Recortar cuts the chosen square, and
 * CodificarJpeg encodes the result. RecorteCentrado and Ajustar supply and limit that square, in
 * pixels of the picture they are given. The picture steps rely on four bytes per pixel and rows
 * without padding.
 */
#include "social/FotoPerfil.h"

#include "engine/Random.h"

#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

cloud::Result<cloud::ImagePtr> FotoPerfil::CargarArchivo(const std::filesystem::path& archivo) {
    std::ifstream in(archivo, std::ios::binary);
    if (!in)
        return cloud::Error{"not-found", "cannot open " + archivo.string()};
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string bytes = ss.str();
    int w = 0, h = 0, n = 0;
    // Asking for 4 channels makes even a grey or RGB file come out as RGBA, which the size of the
    // copy below relies on.
    stbi_uc* px = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()),
                                        &w, &h, &n, 4);
    if (!px)
        return cloud::Error{"invalid-argument", archivo.string() + " is not a picture"};
    auto img = std::make_shared<cloud::Image>();
    img->width = w;
    img->height = h;
    img->rgba.assign(px, px + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    stbi_image_free(px);
    return Reducir(img, kLadoMaximo);
}

cloud::ImagePtr FotoPerfil::Reducir(const cloud::ImagePtr& imagen, int lado) {
    const int mayor = std::max(imagen->width, imagen->height);
    // The same pointer comes back when nothing needs scaling, so the result may share its pixels
    // with the input.
    if (mayor <= lado)
        return imagen;
    const double f = static_cast<double>(lado) / mayor;
    auto out = std::make_shared<cloud::Image>();
    // For 4000 × 3000 and a limit of 512, f is 0.128 and the result is 512 × 384. The minimum of 1
    // keeps a very thin picture from rounding to zero.
    out->width = std::max(1, static_cast<int>(std::lround(imagen->width * f)));
    out->height = std::max(1, static_cast<int>(std::lround(imagen->height * f)));
    out->rgba.resize(static_cast<std::size_t>(out->width) * static_cast<std::size_t>(out->height) * 4);
    stbir_resize_uint8(imagen->rgba.data(), imagen->width, imagen->height, 0, out->rgba.data(), out->width, out->height,
                       0, 4);
    return out;
}

FotoPerfil::Recorte FotoPerfil::RecorteCentrado(const cloud::Image& imagen) {
    const float lado = static_cast<float>(std::min(imagen.width, imagen.height));
    return {imagen.width / 2.0f, imagen.height / 2.0f, lado};
}

FotoPerfil::Recorte FotoPerfil::Ajustar(const cloud::Image& imagen, Recorte r) {
    const float menor = static_cast<float>(std::min(imagen.width, imagen.height));
    // The side is settled first because half of it bounds the centre; a side within the smaller
    // dimension keeps the ranges below from inverting. A 10 × 40 picture lowers the 16 px minimum
    // to 10.
    r.lado = std::clamp(r.lado, std::min(16.0f, menor), menor);
    const float m = r.lado / 2.0f;
    r.cx = std::clamp(r.cx, m, imagen.width - m);
    r.cy = std::clamp(r.cy, m, imagen.height - m);
    return r;
}

cloud::ImagePtr FotoPerfil::Recortar(const cloud::Image& imagen, Recorte r) {
    r = Ajustar(imagen, r);
    const int lado = std::max(1, static_cast<int>(std::lround(r.lado)));
    // Clamped again because side and start are rounded separately, which could otherwise push the
    // square a pixel past the edge.
    const int x0 = std::clamp(static_cast<int>(std::lround(r.cx - r.lado / 2)), 0, imagen.width - lado);
    const int y0 = std::clamp(static_cast<int>(std::lround(r.cy - r.lado / 2)), 0, imagen.height - lado);
    auto out = std::make_shared<cloud::Image>();
    out->width = kLadoRecorte;
    out->height = kLadoRecorte;
    out->rgba.resize(static_cast<std::size_t>(kLadoRecorte) * kLadoRecorte * 4);
    // A centred square of 384 in a 512 × 384 picture has x0 = 64 and starts 256 bytes in. The
    // resize then steps by the full picture's row length to reach the same column one row down.
    const std::uint8_t* origen = imagen.rgba.data() + (static_cast<std::size_t>(y0) * imagen.width + x0) * 4;
    stbir_resize_uint8(origen, lado, lado, imagen.width * 4, out->rgba.data(), kLadoRecorte, kLadoRecorte, 0, 4);
    return out;
}

namespace {
// Appends because the encoder may hand over its output in several pieces.
void Escribir(void* contexto, void* datos, int n) {
    static_cast<std::string*>(contexto)->append(static_cast<const char*>(datos), static_cast<std::size_t>(n));
}
} // namespace

std::string FotoPerfil::CodificarJpeg(const cloud::Image& imagen) {
    std::string bytes;
    stbi_write_jpg_to_func(Escribir, &bytes, imagen.width, imagen.height, 4, imagen.rgba.data(), 90);
    return bytes;
}

std::string NombrePerfil::Generar() { return "bingo" + std::to_string(engine::Random::Range(1000, 9999)); }

std::string NombrePerfil::Normalizar(const std::string& nombre) {
    auto espacio = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::size_t a = 0, b = nombre.size();
    while (a < b && espacio(static_cast<unsigned char>(nombre[a])))
        ++a;
    while (b > a && espacio(static_cast<unsigned char>(nombre[b - 1])))
        --b;
    std::string s = nombre.substr(a, b - a);
    std::size_t caracteres = 0;
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7F || c == '#')
            return {};
        // Counts UTF-8 characters by skipping continuation bytes, so "ñ" takes two bytes but
        // counts once.
        if ((c & 0xC0) != 0x80)
            ++caracteres;
    }
    if (caracteres < 1 || caracteres > 20)
        return {};
    return s;
}
