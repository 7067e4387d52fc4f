#pragma once
// The profile photo's rules: a picked picture scaled so its larger side is at most 512 px, a
// square cut from it resized to 256 × 256, and the JPEG bytes uploaded at
// "usuarios_fotos/" + player id + ".jpg".

#include "cloud/client/ImageLoader.h"
#include "cloud/protocol/Result.h"

#include <filesystem>
#include <string>

struct FotoPerfil {
    static constexpr int kLadoMaximo = 512;
    static constexpr int kLadoRecorte = 256;

    /// Reads and decodes a picture file (PNG, JPEG, BMP, GIF…), scaled down to at most 512 px.
    static cloud::Result<cloud::ImagePtr> CargarArchivo(const std::filesystem::path& archivo);
    /// Scales so the larger side is at most `lado`, keeping the proportions; smaller ones stay.
    static cloud::ImagePtr Reducir(const cloud::ImagePtr& imagen, int lado);

    /// The square the cropper selects: centre (in image pixels) and side, clamped to the image.
    struct Recorte {
        float cx = 0;
        float cy = 0;
        float lado = 0;
    };
    /// The default selection: the largest centred square.
    static Recorte RecorteCentrado(const cloud::Image& imagen);
    /// Keeps the square inside the picture (side at most the smaller dimension, at least 16 px).
    static Recorte Ajustar(const cloud::Image& imagen, Recorte r);
    /// Cuts the square and resizes it to 256 × 256; outside the circle the picture is kept
    /// (JPEG has no transparency; every view draws the photo in a circle).
    static cloud::ImagePtr Recortar(const cloud::Image& imagen, Recorte r);

    /// JPEG bytes of the picture (quality 90).
    static std::string CodificarJpeg(const cloud::Image& imagen);
};

/// The profile name's rules.
struct NombrePerfil {
    /// "bingo" followed by a whole number from 1000 to 9998.
    static std::string Generar();
    /// Trimmed; empty when it is not 1 to 20 characters or holds a control character or "#".
    static std::string Normalizar(const std::string& nombre);
};
