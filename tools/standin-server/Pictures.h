#pragma once
// The world's pictures, drawn with Cairo and Pango the first time they are asked for
// and kept under the world folder: avatars, video covers, photo-wall pictures, gift
// icons, advert banners and watermark stickers. Colours and shapes follow from the
// world's seed and the picture's name, so a world draws the same pictures every time.

#include <optional>
#include <string>

namespace standin {

class Server;

// The cover page's marks ("mark" pictures 1 to kWaterMarkCount): the first
// kWaterMarkStickers place image stickers, the others text labels.
inline constexpr int kWaterMarkCount = 9;
inline constexpr int kWaterMarkStickers = 6;

// The file of picture `name` of `kind` ("avatar", "cover", "photo", "gift", "advert",
// "mark"), drawn now when missing; none when the world has no such thing.
std::optional<std::string> picturePath(Server& server, const std::string& kind, const std::string& name);

// Draws every picture the world names that is not drawn yet (avatars, the walls' photos,
// covers, gift icons, advert banners, the cover page's marks), so that requests find them
// at hand, as a real server's files are: a benchmark's world is made so before it is
// timed. Gives how many pictures the world names, or -1 when one could not be drawn.
int drawAllPictures(Server& server);

// Draws a picture of `width` x `height` with `title` into a PNG file (for tests and
// the figures).
bool drawPicture(const std::string& path, const std::string& kind, const std::string& seedText,
                 const std::string& title, int width, int height);

}  // namespace standin
