/*
 * Turns a list of draw commands in design space into SDL render calls, in list order. Draw clears
 * the target, then maps each command to window pixels, sets its clip and passes it to the shape,
 * texture or text path. Those paths look up or build a cached texture, stamped with the current
 * frame number, and mostly end in Emit. Emit draws upright quads at once and collects rotated or
 * radially cut ones in m_batch, so whatever draws directly or changes the clip must call Flush
 * first to keep the order. Caches are trimmed after the last flush.
 */
#include "engine/sdl/SdlDrawer.h"

#include "engine/Assets.h"
#include "engine/Log.h"

#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {
namespace {

// Shape masks are made at a few sizes and scaled to the rest; steps of about 25% keep the
// scaled edge sharp without a texture per size.
int MaskBucket(float pixels) {
    static constexpr int kBuckets[] = {16,  20,  24,  32,  40,  48,  64,  80,  96,  128,
                                       160, 192, 256, 320, 384, 512, 640, 768, 1024};
    // The first size not below the request wins, so masks are scaled down rather than up: 100
    // pixels takes the 128 mask. Only requests above 1024 get enlarged.
    for (int b : kBuckets)
        if (float(b) >= pixels)
            return b;
    return 1024;
}

SDL_Color ToSdl(Color c) {
    // Clamped before scaling, since a value outside 0..1 would wrap around in Uint8. A channel of
    // 0.5 becomes 128.
    auto channel = [](float v) { return Uint8(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return {channel(c.r), channel(c.g), channel(c.b), channel(c.a)};
}

GeometryFill ToGeometryFill(FillMethod m) {
    switch (m) {
    case FillMethod::Horizontal: return GeometryFill::Horizontal;
    case FillMethod::Vertical: return GeometryFill::Vertical;
    case FillMethod::Radial360: return GeometryFill::Radial360;
    }
    return GeometryFill::Full;
}

SDL_Rect Intersect(const SDL_Rect& a, const SDL_Rect& b) {
    // SDL reports no overlap by returning false; the zero size returned then makes Draw skip the
    // command.
    SDL_Rect out{};
    if (!SDL_IntersectRect(&a, &b, &out))
        return {0, 0, 0, 0};
    return out;
}

// Rounds outward, so a partly covered pixel stays inside the clip: x = 10.4 with width 5.2 spans
// 10 to 16, a width of 6. The right edge is rounded from the sum, because rounding x and width
// separately could lose the last column.
SDL_Rect ToPixels(const Rect& r) {
    const int x0 = int(std::floor(r.x));
    const int y0 = int(std::floor(r.y));
    const int x1 = int(std::ceil(r.x + r.w));
    const int y1 = int(std::ceil(r.y + r.h));
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

constexpr int kSolidTile = 128;
// Soft limits: a cache above its limit loses only entries not drawn for more than kStaleFrames
// frames, so a busy screen may exceed it. EvictStale applies a stricter rule to texts and shapes
// at four times these sizes.
constexpr std::size_t kTextCacheSoftLimit = 256;
constexpr std::size_t kShapeCacheSoftLimit = 128;
constexpr std::uint64_t kStaleFrames = 120;

} // namespace

SdlDrawer::SdlDrawer(SDL_Renderer* renderer) : m_renderer(renderer) {
    // Only DrawColouredDisc reads this flag, to choose the path that pays off in software. If the
    // query fails, the renderer counts as accelerated and the ordinary masks are used.
    SDL_RendererInfo info{};
    m_software = SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
}

SdlDrawer::~SdlDrawer() {
    auto destroyAll = [](auto& cache) {
        // A cache entry may hold a null texture, as MaskTexture stores one when creation fails.
        for (auto& [key, entry] : cache)
            if (entry.texture)
                SDL_DestroyTexture(entry.texture);
        cache.clear();
    };
    destroyAll(m_shapes);
    destroyAll(m_pictures);
    destroyAll(m_runtime);
    destroyAll(m_texts);
    for (auto& [key, font] : m_fonts)
        if (font)
            TTF_CloseFont(font);
    m_fonts.clear();
    if (m_ttfReady)
        TTF_Quit();
}

void SdlDrawer::Draw(const DrawList& list, const Letterbox& box) {
    m_box = box;
    // Raised before anything is drawn, so that cache entries used in this frame carry the new
    // number and survive the eviction at the end.
    ++m_frame;
    m_batch.clear();
    // The pointer left from the last frame may name a texture that has been evicted since, so it
    // must not be compared with a new one.
    m_batchTexture = nullptr;
    SDL_RenderSetClipRect(m_renderer, nullptr);
    m_clipSet = false;
    const SDL_Color clear = ToSdl(list.clearColor.WithAlpha(1.0f));
    SDL_SetRenderDrawColor(m_renderer, clear.r, clear.g, clear.b, 255);
    SDL_RenderClear(m_renderer);
    SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_BLEND);

    // Nothing is drawn over the bars.
    const SDL_Rect viewport = ToPixels(box.Viewport());
    const float scale = box.Scale();
    for (const DrawCmd& cmd : list.commands) {
        if (cmd.color.a <= 0.0f)
            continue;
        // The viewport is the outer bound, and a command's own clip can only shrink it. The clip
        // rect is scaled like any other design rect, but it is not turned by the command's
        // rotation.
        SDL_Rect clip = viewport;
        if (cmd.clip) {
            const Vec2 tl = box.ToWindow({cmd.clipRect.x, cmd.clipRect.y});
            clip = Intersect(clip, ToPixels({tl.x, tl.y, cmd.clipRect.w * scale, cmd.clipRect.h * scale}));
        }
        if (clip.w <= 0 || clip.h <= 0)
            continue;
        SetClip(&clip);
        const Vec2 centre = box.ToWindow(cmd.center);
        // Negative sizes lose their sign here, so they draw at the same size without mirroring,
        // and the code further down can assume width and height are not negative.
        const GeometryPlacement place{centre.x, centre.y, std::fabs(cmd.size.x) * scale, std::fabs(cmd.size.y) * scale,
                                      cmd.rotation};
        switch (cmd.kind) {
        case DrawCmd::Kind::Shape: DrawShape(cmd, place); break;
        case DrawCmd::Kind::Texture: DrawTexture(cmd, place); break;
        case DrawCmd::Kind::Text: DrawText(cmd, place); break;
        }
    }
    Flush();
    SDL_RenderSetClipRect(m_renderer, nullptr);
    m_clipSet = false;
    // Must follow Flush: until then the batch may still refer to a texture that eviction would
    // destroy.
    EvictStale();
}

// An unchanged clip returns early and lets the batch go on growing. A new one flushes first,
// because the queued triangles belong to the old clip and SDL would cut them by the new one.
// DrawSnappedRoundedRect also reads m_clip as its starting bounds.
void SdlDrawer::SetClip(const SDL_Rect* clip) {
    if (m_clipSet && clip && SDL_RectEquals(clip, &m_clip))
        return;
    Flush();
    SDL_RenderSetClipRect(m_renderer, clip);
    m_clipSet = clip != nullptr;
    if (clip)
        m_clip = *clip;
}

// Chooses between two paths. Upright quads with a full or straight fill go out immediately as
// rectangles; rotation or a radial cut needs triangles, which are appended to the batch. With
// filled false, as for text, method and fillAmount are ignored and the whole quad is drawn.
void SdlDrawer::Emit(SDL_Texture* texture, const std::vector<GeometryCell>& cells, const GeometryPlacement& place,
                     FillMethod method, float fillAmount, bool filled, Color color) {
    if (color.a <= 0.0f)
        return;
    const GeometryFill geometryFill = filled ? ToGeometryFill(method) : GeometryFill::Full;
    if (place.rotationDegrees == 0.0f && geometryFill != GeometryFill::Radial360) {
        EmitAxisAligned(texture, cells, place, geometryFill, fillAmount, color);
        return;
    }
    // A batch has one texture, so a change of texture sends the queued triangles with the old one
    // before the pointer moves. The colour may differ within a batch, as it is passed along with
    // the cells.
    if (texture != m_batchTexture) {
        Flush();
        m_batchTexture = texture;
    }
    SdlGeometry::Append(m_batch, cells, place, geometryFill, fillAmount, ToSdl(color));
}

void SdlDrawer::EmitAxisAligned(SDL_Texture* texture, const std::vector<GeometryCell>& cells,
                                const GeometryPlacement& place, GeometryFill fill, float amount, Color color) {
    // Unrotated quads go through the renderers' rectangle paths, which the software renderer
    // draws several times faster than triangles.
    const float w = place.width, h = place.height;
    if (w <= 0 || h <= 0)
        return;
    amount = std::clamp(amount, 0.0f, 1.0f);
    // The visible part, in pixels from the quad's top left corner. Horizontal grows from the left:
    // width 200 at 0.25 keeps x from 0 to 50. Vertical grows from the bottom: height 100 at 0.3
    // keeps y from 70 to 100.
    float fx0 = 0, fy0 = 0, fx1 = w, fy1 = h;
    if (fill == GeometryFill::Horizontal)
        fx1 = w * amount;
    else if (fill == GeometryFill::Vertical)
        fy0 = h * (1 - amount);
    if (fx1 <= fx0 || fy1 <= fy0)
        return;
    // Triangles queued by earlier commands have to reach the renderer before this quad, or they
    // would cover it. It also comes before the modulation calls, which alter state stored in the
    // texture.
    Flush();
    const SDL_Color c = ToSdl(color);
    int texW = 0, texH = 0;
    if (texture) {
        SDL_QueryTexture(texture, nullptr, nullptr, &texW, &texH);
        SDL_SetTextureColorMod(texture, c.r, c.g, c.b);
        SDL_SetTextureAlphaMod(texture, c.a);
    } else {
        SDL_SetRenderDrawColor(m_renderer, c.r, c.g, c.b, c.a);
    }
    const float left = place.centreX - w / 2, top = place.centreY - h / 2;
    for (const GeometryCell& cell : cells) {
        const float x0 = std::max(cell.x0, fx0), x1 = std::min(cell.x1, fx1);
        const float y0 = std::max(cell.y0, fy0), y1 = std::min(cell.y1, fy1);
        if (x1 <= x0 || y1 <= y0)
            continue;
        const SDL_FRect dst{left + x0, top + y0, x1 - x0, y1 - y0};
        if (!texture) {
            SDL_RenderFillRectF(m_renderer, &dst);
            continue;
        }
        // Maps a cut edge back to texture coordinates in proportion, so a partial fill reveals the
        // picture instead of squeezing it. A cell of zero width or height was skipped above, so
        // the divisors are positive.
        auto lerpU = [&](float x) { return cell.u0 + (cell.u1 - cell.u0) * (x - cell.x0) / (cell.x1 - cell.x0); };
        auto lerpV = [&](float y) { return cell.v0 + (cell.v1 - cell.v0) * (y - cell.y0) / (cell.y1 - cell.y0); };
        // The source rect is in whole texels, rounded outward. The small tolerance absorbs float
        // error: an end at 16.0001 stays 16 instead of taking in column 17. At least one texel is
        // kept, so a very thin slice still has something to copy.
        const int sx0 = int(std::floor(lerpU(x0) * float(texW) + 1e-3f));
        const int sy0 = int(std::floor(lerpV(y0) * float(texH) + 1e-3f));
        const int sx1 = std::max(sx0 + 1, int(std::ceil(lerpU(x1) * float(texW) - 1e-3f)));
        const int sy1 = std::max(sy0 + 1, int(std::ceil(lerpV(y1) * float(texH) - 1e-3f)));
        const SDL_Rect src{sx0, sy0, sx1 - sx0, sy1 - sy0};
        SDL_RenderCopyF(m_renderer, texture, &src, &dst);
    }
}

// Sends the queued triangles under the current clip with m_batchTexture, so both must still be
// those the triangles were queued for. The batch is emptied even if SDL refuses it, and only the
// first refusal is logged, as it could recur on each frame.
void SdlDrawer::Flush() {
    if (!m_batch.empty()) {
        if (SDL_RenderGeometry(m_renderer, m_batchTexture, m_batch.data(), int(m_batch.size()), nullptr, 0) != 0) {
            static bool logged = false;
            if (!logged) {
                Log().warn("render: geometry refused: {}", SDL_GetError());
                logged = true;
            }
        }
        m_batch.clear();
    }
}

// Returns the cached mask for a key and calls make only on a miss. The key therefore has to
// contain whatever shapes the pixels, and one key must be used with one scale mode, since a hit
// ignores both make and scaleMode. The cache owns the texture; callers may use it until the
// frame's eviction.
SDL_Texture* SdlDrawer::MaskTexture(const std::string& key, const std::function<ShapeMask()>& make,
                                    SDL_ScaleMode scaleMode) {
    auto it = m_shapes.find(key);
    if (it != m_shapes.end()) {
        it->second.lastFrame = m_frame;
        return it->second.texture;
    }
    ShapeMask mask = make();
    SDL_Texture* tex =
        SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, mask.width, mask.height);
    if (tex) {
        SDL_UpdateTexture(tex, nullptr, mask.pixels.data(), mask.width * 4);
        SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(tex, scaleMode);
    } else {
        Log().warn("render: cannot make shape texture {}: {}", key, SDL_GetError());
    }
    // A failed creation is stored as well, so the null comes back on later lookups without another
    // attempt or warning until the entry is evicted.
    m_shapes[key] = {tex, mask.width, mask.height, 0, m_frame};
    return tex;
}

void SdlDrawer::DrawShape(const DrawCmd& cmd, const GeometryPlacement& place) {
    const float w = place.width, h = place.height;
    if (w <= 0 || h <= 0)
        return;
    const float scale = m_box.Scale();
    switch (cmd.shape) {
    case ShapeKind::RoundedRect: {
        // A corner cannot exceed half the shorter side: a radius of 20 at scale 1.5 is 30 pixels,
        // but a 100×40 rect limits it to 20. Below 0.75 pixels the rounding is dropped and the
        // plain rect at the end is drawn.
        const float radius = std::min(cmd.cornerRadius * scale, std::min(w, h) / 2);
        const bool radial = cmd.fillMethod == FillMethod::Radial360 && cmd.fillAmount < 1.0f;
        if (radius >= 0.75f && place.rotationDegrees == 0.0f && !radial) {
            DrawSnappedRoundedRect(cmd, place, radius);
            return;
        }
        if (radius >= 0.75f) {
            // Turned or cut radially: triangles, whose shared edges SDL rasterises once.
            const int maskRadius = std::clamp(int(std::ceil(radius)), 1, 256);
            // The mask holds corners of a whole-pixel radius, and NineSlice maps them to the exact
            // one: 12.3 uses the mask for 13. One mask thus serves rects of different sizes and
            // colours.
            SDL_Texture* tex = MaskTexture("rr:" + std::to_string(maskRadius),
                                           [maskRadius] { return ShapeRaster::RoundedCorners(maskRadius); });
            Emit(tex, SdlGeometry::NineSlice(w, h, radius, maskRadius), place, cmd.fillMethod, cmd.fillAmount, true,
                 cmd.color);
            return;
        }
        break;
    }
    case ShapeKind::Circle: {
        if (DrawColouredDisc(cmd, place, 0.0f))
            return;
        // The longer side picks the mask, so an ellipse is a circle mask scaled unevenly and is
        // not enlarged on either axis up to 1024 pixels.
        const int bucket = MaskBucket(std::max(w, h));
        SDL_Texture* tex = MaskTexture("c:" + std::to_string(bucket), [bucket] { return ShapeRaster::Circle(bucket); });
        Emit(tex, SdlGeometry::WholeQuad(w, h), place, cmd.fillMethod, cmd.fillAmount, true, cmd.color);
        return;
    }
    case ShapeKind::Ring: {
        if (DrawColouredDisc(cmd, place, std::max(1.0f, cmd.ringThickness * scale)))
            return;
        const float diameter = std::max(w, h);
        const int bucket = MaskBucket(diameter);
        // Thickness in mask pixels, in half-pixel steps.
        const float thickness = std::max(1.0f, cmd.ringThickness * scale * float(bucket) / diameter);
        const int halfSteps = std::clamp(int(std::lround(thickness * 2)), 2, bucket);
        SDL_Texture* tex = MaskTexture("r:" + std::to_string(bucket) + ":" + std::to_string(halfSteps),
                                       [bucket, halfSteps] { return ShapeRaster::Ring(bucket, halfSteps / 2.0f); });
        Emit(tex, SdlGeometry::WholeQuad(w, h), place, cmd.fillMethod, cmd.fillAmount, true, cmd.color);
        return;
    }
    case ShapeKind::Rect: break;
    }
    Emit(nullptr, SdlGeometry::WholeQuad(w, h), place, cmd.fillMethod, cmd.fillAmount, true, cmd.color);
}

bool SdlDrawer::DrawColouredDisc(const DrawCmd& cmd, const GeometryPlacement& place, float ringThickness) {
    // SDL's software renderer blends an unscaled texture with no colour or alpha modulation
    // through its fast path, several times faster per pixel than a tinted, scaled mask: so an
    // upright, whole, round disc or ring gets a mask of its own pixel size with the colour in it.
    if (!m_software || place.rotationDegrees != 0.0f || cmd.fillAmount < 1.0f)
        return false;
    const int size = int(std::lround(place.width));
    // Both sides must round to the same size, because the mask is copied unscaled as a square.
    // Returning false makes DrawShape go on with its ordinary mask.
    if (size < 2 || size > 1024 || size != int(std::lround(place.height)))
        return false;
    const SDL_Color c = ToSdl(cmd.color);
    // 0 stands for a filled disc; a ring has at least 2 half steps, so the two cannot share a key.
    // The colour is part of the key as well, because it is written into the pixels.
    const int halfSteps = ringThickness > 0 ? std::clamp(int(std::lround(ringThickness * 2)), 2, size) : 0;
    const std::string key = "disc:" + std::to_string(size) + ":" + std::to_string(halfSteps) + ":" +
                            std::to_string((Uint32(c.r) << 24) | (Uint32(c.g) << 16) | (Uint32(c.b) << 8) | c.a);
    SDL_Texture* tex = MaskTexture(
        key,
        [size, halfSteps, c] {
            ShapeMask mask = halfSteps ? ShapeRaster::Ring(size, halfSteps / 2.0f) : ShapeRaster::Circle(size);
            const Uint32 rgb = (Uint32(c.r) << 16) | (Uint32(c.g) << 8) | Uint32(c.b);
            // Keeps the mask's coverage in alpha, multiplied by the colour's alpha and rounded,
            // and replaces the RGB: coverage 128 with alpha 128 gives (16384 + 127) / 255 = 64.
            for (Uint32& p : mask.pixels)
                p = (Uint32((p >> 24) * c.a + 127) / 255) << 24 | rgb;
            return mask;
        },
        SDL_ScaleModeNearest);
    if (!tex)
        return false;
    Flush();
    const SDL_Rect dst{int(std::lround(place.centreX - float(size) / 2)),
                       int(std::lround(place.centreY - float(size) / 2)), size, size};
    SDL_RenderCopy(m_renderer, tex, nullptr, &dst);
    return true;
}

void SdlDrawer::DrawSnappedRoundedRect(const DrawCmd& cmd, const GeometryPlacement& place, float radius) {
    // Pieces placed at fractional pixels are each rounded on their own, leaving gaps or doubled
    // rows between them; whole-pixel pieces showing exact coverage join without a seam.
    const SnappedRoundedRect shape = SdlGeometry::SnapRoundedRect(
        place.centreX - place.width / 2, place.centreY - place.height / 2, place.width, place.height, radius);
    if (shape.pieces.empty())
        return;
    // Starts from the clip that Draw set for this command. A partial fill narrows this rect
    // instead of the shape, so the mask and its key stay the same while a progress bar moves.
    SDL_Rect keep = m_clip;
    const float amount = std::clamp(cmd.fillAmount, 0.0f, 1.0f);
    if (amount <= 0.0f)
        return;
    // The cut is a whole pixel too: centre 100, width 80 and amount 0.5 put it at 100, and pixels
    // from there on are dropped. The vertical case moves the top edge down and keeps the bottom,
    // so the fill rises from below.
    if (amount < 1.0f && cmd.fillMethod == FillMethod::Horizontal) {
        const int cut = int(std::lround(place.centreX - place.width / 2 + place.width * amount));
        keep.w = std::min(keep.x + keep.w, cut) - keep.x;
    } else if (amount < 1.0f && cmd.fillMethod == FillMethod::Vertical) {
        const int cut = int(std::lround(place.centreY - place.height / 2 + place.height * (1 - amount)));
        const int bottom = keep.y + keep.h;
        keep.y = std::max(keep.y, cut);
        keep.h = bottom - keep.y;
    }
    if (keep.w <= 0 || keep.h <= 0)
        return;
    // Positions and radius enter the key in sixteenths of a pixel, so values that round alike
    // share a mask: 0.52 and 0.5 both give 8. Exact floats would make a new mask for differences
    // nobody can see.
    auto sixteenths = [](float v) { return std::to_string(std::lround(v * 16)); };
    const std::string key = "rrp:" + std::to_string(shape.maskWidth) + "x" + std::to_string(shape.maskHeight) + ":" +
                            sixteenths(shape.x0) + "," + sixteenths(shape.y0) + "," + sixteenths(shape.x1) + "," +
                            sixteenths(shape.y1) + "," + sixteenths(shape.radius);
    // Texels land on pixels one to one: nothing to filter.
    SDL_Texture* tex = MaskTexture(
        key,
        [&shape] {
            return ShapeRaster::RoundedRect(shape.maskWidth, shape.maskHeight, shape.x0, shape.y0, shape.x1, shape.y1,
                                            shape.radius);
        },
        SDL_ScaleModeNearest);
    Flush();
    const SDL_Color c = ToSdl(cmd.color);
    if (tex) {
        SDL_SetTextureColorMod(tex, c.r, c.g, c.b);
        SDL_SetTextureAlphaMod(tex, c.a);
    }
    // Opaque runs are copied from a white tile without blending: in software that is several
    // times cheaper than a blended fill, and cheaper than SDL's own opaque fill of small rects.
    SDL_Texture* solid = nullptr;
    if (c.a == 255) {
        solid = MaskTexture("solid", [] {
            return ShapeMask{kSolidTile, kSolidTile,
                             std::vector<std::uint32_t>(std::size_t{kSolidTile} * kSolidTile, 0xFFFFFFFFu)};
        });
        if (solid) {
            // Set on each use, because the tile is shared by rects of different colours and keeps
            // the tint of the last one.
            SDL_SetTextureBlendMode(solid, SDL_BLENDMODE_NONE);
            SDL_SetTextureColorMod(solid, c.r, c.g, c.b);
            SDL_SetTextureAlphaMod(solid, 255);
        }
    }
    for (const PixelPiece& piece : shape.pieces) {
        SDL_Rect dst{};
        if (!SDL_IntersectRect(&piece.dst, &keep, &dst))
            continue;
        if (piece.fill) {
            // Coverage scales the colour's alpha with rounding: alpha 128 at full coverage stays
            // 128. Pieces that come out at 0 are skipped, and only a result of 255 may use the
            // tile, which does not blend.
            const auto alpha = Uint8((int(c.a) * int(piece.coverage) + 127) / 255);
            if (alpha == 0)
                continue;
            if (alpha == 255 && solid) {
                // The tile is repeated unscaled and its last column and row are cut short: a run
                // 300 pixels wide takes copies of 128, 128 and 44.
                for (int y = dst.y; y < dst.y + dst.h; y += kSolidTile) {
                    for (int x = dst.x; x < dst.x + dst.w; x += kSolidTile) {
                        const SDL_Rect tile{x, y, std::min(kSolidTile, dst.x + dst.w - x),
                                            std::min(kSolidTile, dst.y + dst.h - y)};
                        const SDL_Rect src{0, 0, tile.w, tile.h};
                        SDL_RenderCopy(m_renderer, solid, &src, &tile);
                    }
                }
                continue;
            }
            SDL_SetRenderDrawColor(m_renderer, c.r, c.g, c.b, alpha);
            SDL_RenderFillRect(m_renderer, &dst);
        } else if (tex) {
            // If the clip cut the piece on the left or top, the source moves by the same amount: a
            // piece at x = 10 that is visible from 14 starts 4 texels further in. Source and
            // target stay equal in size, so nothing is scaled.
            const SDL_Rect src{piece.src.x + dst.x - piece.dst.x, piece.src.y + dst.y - piece.dst.y, dst.w, dst.h};
            SDL_RenderCopy(m_renderer, tex, &src, &dst);
        }
    }
}

// A picture is cached under its path, and its round version separately, since the ellipse is cut
// into the pixels. A failure is remembered by path alone, so it blocks both versions and the file
// is not tried again on each frame. The result points into the cache. EvictStale leaves m_pictures
// alone.
SdlDrawer::CachedTexture* SdlDrawer::PictureTexture(const std::string& path, bool round) {
    const std::string key = round ? "round:" + path : path;
    auto it = m_pictures.find(key);
    if (it != m_pictures.end()) {
        it->second.lastFrame = m_frame;
        return &it->second;
    }
    if (m_missingPictures.count(path))
        return nullptr;
    const std::string file = Assets::Path(path).string();
    SDL_Surface* loaded = IMG_Load(file.c_str());
    SDL_Surface* surface = loaded ? SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0) : nullptr;
    if (loaded)
        SDL_FreeSurface(loaded);
    if (!surface) {
        Log().warn("render: cannot load picture {}: {}", file, IMG_GetError());
        m_missingPictures.insert(path);
        return nullptr;
    }
    // The cut is made on the converted surface, whose four-byte pixel layout is known, whatever
    // format the file had.
    if (round) {
        SDL_LockSurface(surface);
        // ARGB8888 words are stored B, G, R, A on little-endian hosts.
        ShapeRaster::MaskEllipse(static_cast<std::uint8_t*>(surface->pixels), surface->w, surface->h, surface->pitch,
                                 SDL_BYTEORDER == SDL_LIL_ENDIAN ? 3 : 0);
        SDL_UnlockSurface(surface);
    }
    SDL_Texture* tex = SDL_CreateTextureFromSurface(m_renderer, surface);
    CachedTexture entry{tex, surface->w, surface->h, 0, m_frame};
    SDL_FreeSurface(surface);
    if (!tex) {
        Log().warn("render: cannot upload picture {}: {}", file, SDL_GetError());
        m_missingPictures.insert(path);
        return nullptr;
    }
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(tex, SDL_ScaleModeLinear);
    return &(m_pictures[key] = entry);
}

SdlDrawer::CachedTexture* SdlDrawer::RuntimeTexture(const TextureRef& ref, bool round) {
    // The pixel buffer must match the stated size exactly, such as 16384 bytes for 64×64, since
    // the upload reads width × 4 bytes for each row.
    if (!ref || ref->width <= 0 || ref->height <= 0 ||
        ref->rgba.size() != std::size_t(ref->width) * std::size_t(ref->height) * 4)
        return nullptr;
    // Textures without an id are keyed by address; they live as long as they are drawn.
    std::uint64_t key = ref->id ? ref->id : std::uint64_t(reinterpret_cast<std::uintptr_t>(ref.get())) | (1ull << 63);
    if (round)
        key ^= 1ull << 62;
    auto upload = [&](SDL_Texture* tex) {
        if (!round) {
            SDL_UpdateTexture(tex, nullptr, ref->rgba.data(), ref->width * 4);
            return;
        }
        // The ellipse is cut into a copy, as the image's own pixels may also be drawn unmasked.
        std::vector<std::uint8_t> masked = ref->rgba;
        ShapeRaster::MaskEllipse(masked.data(), ref->width, ref->height, ref->width * 4, 3);
        SDL_UpdateTexture(tex, nullptr, masked.data(), ref->width * 4);
    };
    auto it = m_runtime.find(key);
    if (it != m_runtime.end()) {
        CachedTexture& entry = it->second;
        entry.lastFrame = m_frame;
        // An unchanged version and size reuses the texture as it is. A new version of the same
        // size is uploaded into the existing texture, which saves an allocation for images that
        // change often. A new size needs a new texture, so the old one is destroyed and the code
        // below builds another.
        if (entry.version == ref->version && entry.width == ref->width && entry.height == ref->height)
            return &entry;
        if (entry.width == ref->width && entry.height == ref->height && entry.texture) {
            upload(entry.texture);
            entry.version = ref->version;
            return &entry;
        }
        if (entry.texture)
            SDL_DestroyTexture(entry.texture);
        m_runtime.erase(it);
    }
    SDL_Texture* tex =
        SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, ref->width, ref->height);
    if (!tex) {
        Log().warn("render: cannot make a {}x{} texture: {}", ref->width, ref->height, SDL_GetError());
        return nullptr;
    }
    upload(tex);
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(tex, SDL_ScaleModeLinear);
    return &(m_runtime[key] = CachedTexture{tex, ref->width, ref->height, ref->version, m_frame});
}

void SdlDrawer::DrawTexture(const DrawCmd& cmd, GeometryPlacement place) {
    const bool round = cmd.shape == ShapeKind::Circle;
    CachedTexture* tex = cmd.texture ? RuntimeTexture(cmd.texture, round) : PictureTexture(cmd.texturePath, round);
    if (!tex || !tex->texture || place.width <= 0 || place.height <= 0)
        return;
    // Shrinks one side so that the whole picture fits, centred, because the centre of place is
    // left alone. A 200×100 picture in a 100×100 rect has aspect 2 against 1, so the height
    // becomes 50.
    if (cmd.preserveAspect && tex->width > 0 && tex->height > 0) {
        const float texAspect = float(tex->width) / float(tex->height);
        if (texAspect > place.width / place.height)
            place.height = place.width / texAspect;
        else
            place.width = place.height * texAspect;
    }
    Emit(tex->texture, SdlGeometry::WholeQuad(place.width, place.height), place, cmd.fillMethod, cmd.fillAmount, true,
         cmd.color);
}

// The outline is a setting of the font object, so an outlined font is kept as a separate entry and
// the plain one is not altered. A font that fails to open is cached as null and not retried while
// the entry lasts; a failed library start is not cached and is tried again on the next request.
// One flag limits the warnings to the first.
TTF_Font* SdlDrawer::Font(int pixelSize, bool bold, int outlinePx) {
    const auto key = std::make_tuple(pixelSize, bold, outlinePx);
    auto it = m_fonts.find(key);
    if (it != m_fonts.end())
        return it->second;
    if (!m_ttfReady) {
        if (TTF_Init() != 0) {
            if (!m_fontMissingLogged)
                Log().warn("render: text is off, font library failed: {}", TTF_GetError());
            m_fontMissingLogged = true;
            return nullptr;
        }
        m_ttfReady = true;
    }
    const std::string file = Assets::Path(bold ? "fonts/DejaVuSans-Bold.ttf" : "fonts/DejaVuSans.ttf").string();
    TTF_Font* font = TTF_OpenFont(file.c_str(), pixelSize);
    if (!font) {
        if (!m_fontMissingLogged)
            Log().warn("render: cannot open font {}: {}", file, TTF_GetError());
        m_fontMissingLogged = true;
    } else if (outlinePx > 0) {
        TTF_SetFontOutline(font, outlinePx);
    }
    m_fonts[key] = font;
    return font;
}

SdlDrawer::CachedTexture* SdlDrawer::TextTexture(const std::string& text, int pixelSize, bool bold, int wrapPx,
                                                 int outlinePx, TextAlign align) {
    // Colour is left out of the key because the glyphs are rendered white and tinted on drawing,
    // so a text that fades or changes colour keeps its texture. Alignment is included, as it
    // places the lines inside a wrapped block.
    std::string key = text;
    key += '\x1f';
    key += std::to_string(pixelSize) + (bold ? "b" : "r") + std::to_string(wrapPx) + "o" + std::to_string(outlinePx) +
           "a" + std::to_string(int(align));
    auto it = m_texts.find(key);
    if (it != m_texts.end()) {
        it->second.lastFrame = m_frame;
        return &it->second;
    }
    TTF_Font* font = Font(pixelSize, bold, outlinePx);
    if (!font)
        return nullptr;
    const SDL_Color white{255, 255, 255, 255};
    SDL_Surface* surface = nullptr;
    // The plain call does not break lines, so a text with a newline takes the wrapped one even
    // without a width; a width of 0 then breaks only at newlines. Alignment is set before each
    // such render, because the font is shared with texts aligned differently.
    if (wrapPx > 0 || text.find('\n') != std::string::npos) {
        TTF_SetFontWrappedAlign(font, align == TextAlign::Left    ? TTF_WRAPPED_ALIGN_LEFT
                                      : align == TextAlign::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                                  : TTF_WRAPPED_ALIGN_CENTER);
        surface = TTF_RenderUTF8_Blended_Wrapped(font, text.c_str(), white, Uint32(std::max(0, wrapPx)));
    } else {
        surface = TTF_RenderUTF8_Blended(font, text.c_str(), white);
    }
    if (!surface) {
        static bool logged = false;
        if (!logged)
            Log().warn("render: cannot render a text: {}", TTF_GetError());
        logged = true;
        return nullptr;
    }
    SDL_Texture* tex = SDL_CreateTextureFromSurface(m_renderer, surface);
    CachedTexture entry{tex, surface->w, surface->h, 0, m_frame};
    SDL_FreeSurface(surface);
    if (!tex)
        return nullptr;
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(tex, SDL_ScaleModeLinear);
    return &(m_texts[key] = entry);
}

void SdlDrawer::DrawText(const DrawCmd& cmd, const GeometryPlacement& place) {
    if (cmd.text.empty() || cmd.fontSize <= 0)
        return;
    const float scale = m_box.Scale();
    // Glyphs are rasterised at their final window size instead of being stretched: size 24 at
    // scale 1.5 opens a 36 pixel font.
    const int px = std::clamp(int(std::lround(cmd.fontSize * scale)), 1, 1024);
    const int wrapPx = cmd.wrap ? std::max(1, int(std::lround(place.width))) : 0;
    const int outlinePx = cmd.outlineWidth > 0 ? std::max(1, int(std::lround(cmd.outlineWidth * scale))) : 0;
    // This pointer is still used after the outline's TextTexture call, which may insert into the
    // same cache. It relies on entries not moving on insertion and on eviction waiting until the
    // end of the frame.
    CachedTexture* main = TextTexture(cmd.text, px, cmd.bold, wrapPx, 0, cmd.align);
    if (!main)
        return;
    // Offset of the text block's centre from the rect's centre, before rotation.
    const float tw = float(main->width), th = float(main->height);
    Vec2 offset{0, 0};
    // Layers are placed by their centre, so an edge is reached by half the difference in size: a
    // text 60 wide in a rect 100 wide moves by -20 for Left and 20 for Right.
    if (cmd.align == TextAlign::Left)
        offset.x = (tw - place.width) / 2;
    else if (cmd.align == TextAlign::Right)
        offset.x = (place.width - tw) / 2;
    if (cmd.valign == TextVAlign::Top)
        offset.y = (th - place.height) / 2;
    else if (cmd.valign == TextVAlign::Bottom)
        offset.y = (place.height - th) / 2;
    // The text's alpha also scales the shadow and outline, so all layers fade together: a shadow
    // of 0.5 under a text at 0.5 is drawn at 0.25. The layers go from back to front.
    const float alpha = cmd.color.a;
    if (cmd.shadow) {
        Color shadow = cmd.shadowColor;
        shadow.a *= alpha;
        DrawTextLayer(cmd, place, *main, offset + cmd.shadowOffset * scale, shadow);
    }
    if (outlinePx > 0) {
        // The outline font's surface is larger by the outline on every side; centring both aligns them.
        CachedTexture* outline = TextTexture(cmd.text, px, cmd.bold, wrapPx, outlinePx, cmd.align);
        if (outline) {
            Color c = cmd.outlineColor;
            c.a *= alpha;
            DrawTextLayer(cmd, place, *outline, offset, c);
        }
    }
    DrawTextLayer(cmd, place, *main, offset, cmd.color);
}

void SdlDrawer::DrawTextLayer(const DrawCmd& cmd, const GeometryPlacement& place, const CachedTexture& tex,
                              Vec2 offsetPx, Color color) {
    const float rad = cmd.rotation * std::numbers::pi_v<float> / 180.0f;
    // The offset turns with the rect, so the block keeps its place inside it: at 90 degrees an
    // offset of (10, 0) becomes (0, 10), which is downward on screen.
    const float cs = std::cos(rad), sn = std::sin(rad);
    GeometryPlacement layer{place.centreX + offsetPx.x * cs - offsetPx.y * sn,
                            place.centreY + offsetPx.x * sn + offsetPx.y * cs, float(tex.width), float(tex.height),
                            cmd.rotation};
    if (cmd.rotation == 0.0f) {
        // Whole pixels keep glyphs crisp.
        layer.centreX = std::round(layer.centreX - layer.width / 2) + layer.width / 2;
        layer.centreY = std::round(layer.centreY - layer.height / 2) + layer.height / 2;
    }
    Emit(tex.texture, SdlGeometry::WholeQuad(layer.width, layer.height), layer, FillMethod::Horizontal, 1.0f, false,
         color);
}

// No letterbox scale is applied here, so the result is in the units of fontSize and wrapWidth,
// whereas DrawText rasterises at the scaled size.
Vec2 SdlDrawer::MeasureText(std::string_view text, float fontSize, bool bold, float wrapWidth) {
    return m_metrics.MeasureText(text, fontSize, bold, wrapWidth);
}

void SdlDrawer::EvictStale() {
    auto evict = [this](auto& cache, std::size_t softLimit, std::uint64_t maxAge) {
        if (cache.size() <= softLimit)
            return;
        for (auto it = cache.begin(); it != cache.end();) {
            // With an age of 120, an entry last drawn in frame 10 goes in frame 131. With an age
            // of 0, everything not drawn in the current frame goes, so the textures just used
            // survive even the strict passes.
            if (it->second.lastFrame + maxAge < m_frame) {
                if (it->second.texture)
                    SDL_DestroyTexture(it->second.texture);
                it = cache.erase(it);
            } else {
                ++it;
            }
        }
    };
    evict(m_texts, kTextCacheSoftLimit, kStaleFrames);
    // Texts that change every frame (timers, counters) must not pile up either.
    evict(m_texts, kTextCacheSoftLimit * 4, 0);
    evict(m_shapes, kShapeCacheSoftLimit, kStaleFrames);
    // Rounded rects growing or sliding make a mask per frame; those must not pile up either.
    evict(m_shapes, kShapeCacheSoftLimit * 4, 0);
    // Run-time textures belong to photos and QR codes that come and go.
    evict(m_runtime, 0, kStaleFrames);
    // A window dragged through many sizes opens a font per pixel size; cached texts stay valid
    // without them, so past a bound they all go and the next texts reopen what they need.
    if (m_fonts.size() > 48) {
        for (auto& [key, font] : m_fonts)
            if (font)
                TTF_CloseFont(font);
        m_fonts.clear();
    }
}

} // namespace engine
