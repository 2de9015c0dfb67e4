// Token-level change details: pair similar removed and added lines, word-diff each pair.
#include "analysis/change_detail.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <unordered_map>

#include "base/text.h"
#include "analysis/text_diff.h"

namespace {

// Limit per side of a detail, counted in Unicode scalars by truncate_str rather than in bytes; a
// longer side is cut and ends in "...".
constexpr size_t kMaxSideChars = 80;
// Unchanged tokens shown on each side of a changed stretch, so that "30 → 60" reads as
// "timeout = 30 → timeout = 60".
constexpr size_t kContextTokens = 5;
// Lowest score at which a removed and an added line count as a pair. Partner::offer drops anything
// below it, and find_partner stops searching once no unscanned line can reach it.
constexpr double kMinPairScore = 0.5;
constexpr const char* kArrow = " \xE2\x86\x92 ";  // " → "

// The letters and digits of every script beyond ASCII: the scalars that are Alphabetic or
// Numeric in Unicode 14.0, as sorted inclusive ranges. Marks that only modify a letter
// (viramas, tone marks, accents), punctuation and symbols are not in it.
struct Range {
  // Both bounds are inclusive, so a range of one scalar has first equal to last.
  uint32_t first, last;
};
// is_letter_or_digit binary-searches this table by `first`, so the ranges must stay sorted
// ascending and must not overlap; an entry out of order makes lookups near it miss.
constexpr Range kLetterOrDigitRanges[] = {
    {0xAA, 0xAA}, {0xB2, 0xB3}, {0xB5, 0xB5}, {0xB9, 0xBA}, {0xBC, 0xBE}, {0xC0, 0xD6},
    {0xD8, 0xF6}, {0xF8, 0x2C1}, {0x2C6, 0x2D1}, {0x2E0, 0x2E4}, {0x2EC, 0x2EC}, {0x2EE, 0x2EE},
    {0x345, 0x345}, {0x370, 0x374}, {0x376, 0x377}, {0x37A, 0x37D}, {0x37F, 0x37F}, {0x386, 0x386},
    {0x388, 0x38A}, {0x38C, 0x38C}, {0x38E, 0x3A1}, {0x3A3, 0x3F5}, {0x3F7, 0x481}, {0x48A, 0x52F},
    {0x531, 0x556}, {0x559, 0x559}, {0x560, 0x588}, {0x5B0, 0x5BD}, {0x5BF, 0x5BF}, {0x5C1, 0x5C2},
    {0x5C4, 0x5C5}, {0x5C7, 0x5C7}, {0x5D0, 0x5EA}, {0x5EF, 0x5F2}, {0x610, 0x61A}, {0x620, 0x657},
    {0x659, 0x669}, {0x66E, 0x6D3}, {0x6D5, 0x6DC}, {0x6E1, 0x6E8}, {0x6ED, 0x6FC}, {0x6FF, 0x6FF},
    {0x710, 0x73F}, {0x74D, 0x7B1}, {0x7C0, 0x7EA}, {0x7F4, 0x7F5}, {0x7FA, 0x7FA}, {0x800, 0x817},
    {0x81A, 0x82C}, {0x840, 0x858}, {0x860, 0x86A}, {0x870, 0x887}, {0x889, 0x88E}, {0x8A0, 0x8C9},
    {0x8D4, 0x8DF}, {0x8E3, 0x8E9}, {0x8F0, 0x93B}, {0x93D, 0x94C}, {0x94E, 0x950}, {0x955, 0x963},
    {0x966, 0x96F}, {0x971, 0x983}, {0x985, 0x98C}, {0x98F, 0x990}, {0x993, 0x9A8}, {0x9AA, 0x9B0},
    {0x9B2, 0x9B2}, {0x9B6, 0x9B9}, {0x9BD, 0x9C4}, {0x9C7, 0x9C8}, {0x9CB, 0x9CC}, {0x9CE, 0x9CE},
    {0x9D7, 0x9D7}, {0x9DC, 0x9DD}, {0x9DF, 0x9E3}, {0x9E6, 0x9F1}, {0x9F4, 0x9F9}, {0x9FC, 0x9FC},
    {0xA01, 0xA03}, {0xA05, 0xA0A}, {0xA0F, 0xA10}, {0xA13, 0xA28}, {0xA2A, 0xA30}, {0xA32, 0xA33},
    {0xA35, 0xA36}, {0xA38, 0xA39}, {0xA3E, 0xA42}, {0xA47, 0xA48}, {0xA4B, 0xA4C}, {0xA51, 0xA51},
    {0xA59, 0xA5C}, {0xA5E, 0xA5E}, {0xA66, 0xA75}, {0xA81, 0xA83}, {0xA85, 0xA8D}, {0xA8F, 0xA91},
    {0xA93, 0xAA8}, {0xAAA, 0xAB0}, {0xAB2, 0xAB3}, {0xAB5, 0xAB9}, {0xABD, 0xAC5}, {0xAC7, 0xAC9},
    {0xACB, 0xACC}, {0xAD0, 0xAD0}, {0xAE0, 0xAE3}, {0xAE6, 0xAEF}, {0xAF9, 0xAFC}, {0xB01, 0xB03},
    {0xB05, 0xB0C}, {0xB0F, 0xB10}, {0xB13, 0xB28}, {0xB2A, 0xB30}, {0xB32, 0xB33}, {0xB35, 0xB39},
    {0xB3D, 0xB44}, {0xB47, 0xB48}, {0xB4B, 0xB4C}, {0xB56, 0xB57}, {0xB5C, 0xB5D}, {0xB5F, 0xB63},
    {0xB66, 0xB6F}, {0xB71, 0xB77}, {0xB82, 0xB83}, {0xB85, 0xB8A}, {0xB8E, 0xB90}, {0xB92, 0xB95},
    {0xB99, 0xB9A}, {0xB9C, 0xB9C}, {0xB9E, 0xB9F}, {0xBA3, 0xBA4}, {0xBA8, 0xBAA}, {0xBAE, 0xBB9},
    {0xBBE, 0xBC2}, {0xBC6, 0xBC8}, {0xBCA, 0xBCC}, {0xBD0, 0xBD0}, {0xBD7, 0xBD7}, {0xBE6, 0xBF2},
    {0xC00, 0xC03}, {0xC05, 0xC0C}, {0xC0E, 0xC10}, {0xC12, 0xC28}, {0xC2A, 0xC39}, {0xC3D, 0xC44},
    {0xC46, 0xC48}, {0xC4A, 0xC4C}, {0xC55, 0xC56}, {0xC58, 0xC5A}, {0xC5D, 0xC5D}, {0xC60, 0xC63},
    {0xC66, 0xC6F}, {0xC78, 0xC7E}, {0xC80, 0xC83}, {0xC85, 0xC8C}, {0xC8E, 0xC90}, {0xC92, 0xCA8},
    {0xCAA, 0xCB3}, {0xCB5, 0xCB9}, {0xCBD, 0xCC4}, {0xCC6, 0xCC8}, {0xCCA, 0xCCC}, {0xCD5, 0xCD6},
    {0xCDD, 0xCDE}, {0xCE0, 0xCE3}, {0xCE6, 0xCEF}, {0xCF1, 0xCF2}, {0xD00, 0xD0C}, {0xD0E, 0xD10},
    {0xD12, 0xD3A}, {0xD3D, 0xD44}, {0xD46, 0xD48}, {0xD4A, 0xD4C}, {0xD4E, 0xD4E}, {0xD54, 0xD63},
    {0xD66, 0xD78}, {0xD7A, 0xD7F}, {0xD81, 0xD83}, {0xD85, 0xD96}, {0xD9A, 0xDB1}, {0xDB3, 0xDBB},
    {0xDBD, 0xDBD}, {0xDC0, 0xDC6}, {0xDCF, 0xDD4}, {0xDD6, 0xDD6}, {0xDD8, 0xDDF}, {0xDE6, 0xDEF},
    {0xDF2, 0xDF3}, {0xE01, 0xE3A}, {0xE40, 0xE46}, {0xE4D, 0xE4D}, {0xE50, 0xE59}, {0xE81, 0xE82},
    {0xE84, 0xE84}, {0xE86, 0xE8A}, {0xE8C, 0xEA3}, {0xEA5, 0xEA5}, {0xEA7, 0xEB9}, {0xEBB, 0xEBD},
    {0xEC0, 0xEC4}, {0xEC6, 0xEC6}, {0xECD, 0xECD}, {0xED0, 0xED9}, {0xEDC, 0xEDF}, {0xF00, 0xF00},
    {0xF20, 0xF33}, {0xF40, 0xF47}, {0xF49, 0xF6C}, {0xF71, 0xF81}, {0xF88, 0xF97}, {0xF99, 0xFBC},
    {0x1000, 0x1036}, {0x1038, 0x1038}, {0x103B, 0x1049}, {0x1050, 0x109D}, {0x10A0, 0x10C5},
    {0x10C7, 0x10C7}, {0x10CD, 0x10CD}, {0x10D0, 0x10FA}, {0x10FC, 0x1248}, {0x124A, 0x124D},
    {0x1250, 0x1256}, {0x1258, 0x1258}, {0x125A, 0x125D}, {0x1260, 0x1288}, {0x128A, 0x128D},
    {0x1290, 0x12B0}, {0x12B2, 0x12B5}, {0x12B8, 0x12BE}, {0x12C0, 0x12C0}, {0x12C2, 0x12C5},
    {0x12C8, 0x12D6}, {0x12D8, 0x1310}, {0x1312, 0x1315}, {0x1318, 0x135A}, {0x1369, 0x137C},
    {0x1380, 0x138F}, {0x13A0, 0x13F5}, {0x13F8, 0x13FD}, {0x1401, 0x166C}, {0x166F, 0x167F},
    {0x1681, 0x169A}, {0x16A0, 0x16EA}, {0x16EE, 0x16F8}, {0x1700, 0x1713}, {0x171F, 0x1733},
    {0x1740, 0x1753}, {0x1760, 0x176C}, {0x176E, 0x1770}, {0x1772, 0x1773}, {0x1780, 0x17B3},
    {0x17B6, 0x17C8}, {0x17D7, 0x17D7}, {0x17DC, 0x17DC}, {0x17E0, 0x17E9}, {0x17F0, 0x17F9},
    {0x1810, 0x1819}, {0x1820, 0x1878}, {0x1880, 0x18AA}, {0x18B0, 0x18F5}, {0x1900, 0x191E},
    {0x1920, 0x192B}, {0x1930, 0x1938}, {0x1946, 0x196D}, {0x1970, 0x1974}, {0x1980, 0x19AB},
    {0x19B0, 0x19C9}, {0x19D0, 0x19DA}, {0x1A00, 0x1A1B}, {0x1A20, 0x1A5E}, {0x1A61, 0x1A74},
    {0x1A80, 0x1A89}, {0x1A90, 0x1A99}, {0x1AA7, 0x1AA7}, {0x1ABF, 0x1AC0}, {0x1ACC, 0x1ACE},
    {0x1B00, 0x1B33}, {0x1B35, 0x1B43}, {0x1B45, 0x1B4C}, {0x1B50, 0x1B59}, {0x1B80, 0x1BA9},
    {0x1BAC, 0x1BE5}, {0x1BE7, 0x1BF1}, {0x1C00, 0x1C36}, {0x1C40, 0x1C49}, {0x1C4D, 0x1C7D},
    {0x1C80, 0x1C88}, {0x1C90, 0x1CBA}, {0x1CBD, 0x1CBF}, {0x1CE9, 0x1CEC}, {0x1CEE, 0x1CF3},
    {0x1CF5, 0x1CF6}, {0x1CFA, 0x1CFA}, {0x1D00, 0x1DBF}, {0x1DE7, 0x1DF4}, {0x1E00, 0x1F15},
    {0x1F18, 0x1F1D}, {0x1F20, 0x1F45}, {0x1F48, 0x1F4D}, {0x1F50, 0x1F57}, {0x1F59, 0x1F59},
    {0x1F5B, 0x1F5B}, {0x1F5D, 0x1F5D}, {0x1F5F, 0x1F7D}, {0x1F80, 0x1FB4}, {0x1FB6, 0x1FBC},
    {0x1FBE, 0x1FBE}, {0x1FC2, 0x1FC4}, {0x1FC6, 0x1FCC}, {0x1FD0, 0x1FD3}, {0x1FD6, 0x1FDB},
    {0x1FE0, 0x1FEC}, {0x1FF2, 0x1FF4}, {0x1FF6, 0x1FFC}, {0x2070, 0x2071}, {0x2074, 0x2079},
    {0x207F, 0x2089}, {0x2090, 0x209C}, {0x2102, 0x2102}, {0x2107, 0x2107}, {0x210A, 0x2113},
    {0x2115, 0x2115}, {0x2119, 0x211D}, {0x2124, 0x2124}, {0x2126, 0x2126}, {0x2128, 0x2128},
    {0x212A, 0x212D}, {0x212F, 0x2139}, {0x213C, 0x213F}, {0x2145, 0x2149}, {0x214E, 0x214E},
    {0x2150, 0x2189}, {0x2460, 0x249B}, {0x24B6, 0x24FF}, {0x2776, 0x2793}, {0x2C00, 0x2CE4},
    {0x2CEB, 0x2CEE}, {0x2CF2, 0x2CF3}, {0x2CFD, 0x2CFD}, {0x2D00, 0x2D25}, {0x2D27, 0x2D27},
    {0x2D2D, 0x2D2D}, {0x2D30, 0x2D67}, {0x2D6F, 0x2D6F}, {0x2D80, 0x2D96}, {0x2DA0, 0x2DA6},
    {0x2DA8, 0x2DAE}, {0x2DB0, 0x2DB6}, {0x2DB8, 0x2DBE}, {0x2DC0, 0x2DC6}, {0x2DC8, 0x2DCE},
    {0x2DD0, 0x2DD6}, {0x2DD8, 0x2DDE}, {0x2DE0, 0x2DFF}, {0x2E2F, 0x2E2F}, {0x3005, 0x3007},
    {0x3021, 0x3029}, {0x3031, 0x3035}, {0x3038, 0x303C}, {0x3041, 0x3096}, {0x309D, 0x309F},
    {0x30A1, 0x30FA}, {0x30FC, 0x30FF}, {0x3105, 0x312F}, {0x3131, 0x318E}, {0x3192, 0x3195},
    {0x31A0, 0x31BF}, {0x31F0, 0x31FF}, {0x3220, 0x3229}, {0x3248, 0x324F}, {0x3251, 0x325F},
    {0x3280, 0x3289}, {0x32B1, 0x32BF}, {0x3400, 0x4DBF}, {0x4E00, 0xA48C}, {0xA4D0, 0xA4FD},
    {0xA500, 0xA60C}, {0xA610, 0xA62B}, {0xA640, 0xA66E}, {0xA674, 0xA67B}, {0xA67F, 0xA6EF},
    {0xA717, 0xA71F}, {0xA722, 0xA788}, {0xA78B, 0xA7CA}, {0xA7D0, 0xA7D1}, {0xA7D3, 0xA7D3},
    {0xA7D5, 0xA7D9}, {0xA7F2, 0xA805}, {0xA807, 0xA827}, {0xA830, 0xA835}, {0xA840, 0xA873},
    {0xA880, 0xA8C3}, {0xA8C5, 0xA8C5}, {0xA8D0, 0xA8D9}, {0xA8F2, 0xA8F7}, {0xA8FB, 0xA8FB},
    {0xA8FD, 0xA92A}, {0xA930, 0xA952}, {0xA960, 0xA97C}, {0xA980, 0xA9B2}, {0xA9B4, 0xA9BF},
    {0xA9CF, 0xA9D9}, {0xA9E0, 0xA9FE}, {0xAA00, 0xAA36}, {0xAA40, 0xAA4D}, {0xAA50, 0xAA59},
    {0xAA60, 0xAA76}, {0xAA7A, 0xAABE}, {0xAAC0, 0xAAC0}, {0xAAC2, 0xAAC2}, {0xAADB, 0xAADD},
    {0xAAE0, 0xAAEF}, {0xAAF2, 0xAAF5}, {0xAB01, 0xAB06}, {0xAB09, 0xAB0E}, {0xAB11, 0xAB16},
    {0xAB20, 0xAB26}, {0xAB28, 0xAB2E}, {0xAB30, 0xAB5A}, {0xAB5C, 0xAB69}, {0xAB70, 0xABEA},
    {0xABF0, 0xABF9}, {0xAC00, 0xD7A3}, {0xD7B0, 0xD7C6}, {0xD7CB, 0xD7FB}, {0xF900, 0xFA6D},
    {0xFA70, 0xFAD9}, {0xFB00, 0xFB06}, {0xFB13, 0xFB17}, {0xFB1D, 0xFB28}, {0xFB2A, 0xFB36},
    {0xFB38, 0xFB3C}, {0xFB3E, 0xFB3E}, {0xFB40, 0xFB41}, {0xFB43, 0xFB44}, {0xFB46, 0xFBB1},
    {0xFBD3, 0xFD3D}, {0xFD50, 0xFD8F}, {0xFD92, 0xFDC7}, {0xFDF0, 0xFDFB}, {0xFE70, 0xFE74},
    {0xFE76, 0xFEFC}, {0xFF10, 0xFF19}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A}, {0xFF66, 0xFFBE},
    {0xFFC2, 0xFFC7}, {0xFFCA, 0xFFCF}, {0xFFD2, 0xFFD7}, {0xFFDA, 0xFFDC}, {0x10000, 0x1000B},
    {0x1000D, 0x10026}, {0x10028, 0x1003A}, {0x1003C, 0x1003D}, {0x1003F, 0x1004D},
    {0x10050, 0x1005D}, {0x10080, 0x100FA}, {0x10107, 0x10133}, {0x10140, 0x10178},
    {0x1018A, 0x1018B}, {0x10280, 0x1029C}, {0x102A0, 0x102D0}, {0x102E1, 0x102FB},
    {0x10300, 0x10323}, {0x1032D, 0x1034A}, {0x10350, 0x1037A}, {0x10380, 0x1039D},
    {0x103A0, 0x103C3}, {0x103C8, 0x103CF}, {0x103D1, 0x103D5}, {0x10400, 0x1049D},
    {0x104A0, 0x104A9}, {0x104B0, 0x104D3}, {0x104D8, 0x104FB}, {0x10500, 0x10527},
    {0x10530, 0x10563}, {0x10570, 0x1057A}, {0x1057C, 0x1058A}, {0x1058C, 0x10592},
    {0x10594, 0x10595}, {0x10597, 0x105A1}, {0x105A3, 0x105B1}, {0x105B3, 0x105B9},
    {0x105BB, 0x105BC}, {0x10600, 0x10736}, {0x10740, 0x10755}, {0x10760, 0x10767},
    {0x10780, 0x10785}, {0x10787, 0x107B0}, {0x107B2, 0x107BA}, {0x10800, 0x10805},
    {0x10808, 0x10808}, {0x1080A, 0x10835}, {0x10837, 0x10838}, {0x1083C, 0x1083C},
    {0x1083F, 0x10855}, {0x10858, 0x10876}, {0x10879, 0x1089E}, {0x108A7, 0x108AF},
    {0x108E0, 0x108F2}, {0x108F4, 0x108F5}, {0x108FB, 0x1091B}, {0x10920, 0x10939},
    {0x10980, 0x109B7}, {0x109BC, 0x109CF}, {0x109D2, 0x10A03}, {0x10A05, 0x10A06},
    {0x10A0C, 0x10A13}, {0x10A15, 0x10A17}, {0x10A19, 0x10A35}, {0x10A40, 0x10A48},
    {0x10A60, 0x10A7E}, {0x10A80, 0x10A9F}, {0x10AC0, 0x10AC7}, {0x10AC9, 0x10AE4},
    {0x10AEB, 0x10AEF}, {0x10B00, 0x10B35}, {0x10B40, 0x10B55}, {0x10B58, 0x10B72},
    {0x10B78, 0x10B91}, {0x10BA9, 0x10BAF}, {0x10C00, 0x10C48}, {0x10C80, 0x10CB2},
    {0x10CC0, 0x10CF2}, {0x10CFA, 0x10D27}, {0x10D30, 0x10D39}, {0x10E60, 0x10E7E},
    {0x10E80, 0x10EA9}, {0x10EAB, 0x10EAC}, {0x10EB0, 0x10EB1}, {0x10F00, 0x10F27},
    {0x10F30, 0x10F45}, {0x10F51, 0x10F54}, {0x10F70, 0x10F81}, {0x10FB0, 0x10FCB},
    {0x10FE0, 0x10FF6}, {0x11000, 0x11045}, {0x11052, 0x1106F}, {0x11071, 0x11075},
    {0x11082, 0x110B8}, {0x110C2, 0x110C2}, {0x110D0, 0x110E8}, {0x110F0, 0x110F9},
    {0x11100, 0x11132}, {0x11136, 0x1113F}, {0x11144, 0x11147}, {0x11150, 0x11172},
    {0x11176, 0x11176}, {0x11180, 0x111BF}, {0x111C1, 0x111C4}, {0x111CE, 0x111DA},
    {0x111DC, 0x111DC}, {0x111E1, 0x111F4}, {0x11200, 0x11211}, {0x11213, 0x11234},
    {0x11237, 0x11237}, {0x1123E, 0x1123E}, {0x11280, 0x11286}, {0x11288, 0x11288},
    {0x1128A, 0x1128D}, {0x1128F, 0x1129D}, {0x1129F, 0x112A8}, {0x112B0, 0x112E8},
    {0x112F0, 0x112F9}, {0x11300, 0x11303}, {0x11305, 0x1130C}, {0x1130F, 0x11310},
    {0x11313, 0x11328}, {0x1132A, 0x11330}, {0x11332, 0x11333}, {0x11335, 0x11339},
    {0x1133D, 0x11344}, {0x11347, 0x11348}, {0x1134B, 0x1134C}, {0x11350, 0x11350},
    {0x11357, 0x11357}, {0x1135D, 0x11363}, {0x11400, 0x11441}, {0x11443, 0x11445},
    {0x11447, 0x1144A}, {0x11450, 0x11459}, {0x1145F, 0x11461}, {0x11480, 0x114C1},
    {0x114C4, 0x114C5}, {0x114C7, 0x114C7}, {0x114D0, 0x114D9}, {0x11580, 0x115B5},
    {0x115B8, 0x115BE}, {0x115D8, 0x115DD}, {0x11600, 0x1163E}, {0x11640, 0x11640},
    {0x11644, 0x11644}, {0x11650, 0x11659}, {0x11680, 0x116B5}, {0x116B8, 0x116B8},
    {0x116C0, 0x116C9}, {0x11700, 0x1171A}, {0x1171D, 0x1172A}, {0x11730, 0x1173B},
    {0x11740, 0x11746}, {0x11800, 0x11838}, {0x118A0, 0x118F2}, {0x118FF, 0x11906},
    {0x11909, 0x11909}, {0x1190C, 0x11913}, {0x11915, 0x11916}, {0x11918, 0x11935},
    {0x11937, 0x11938}, {0x1193B, 0x1193C}, {0x1193F, 0x11942}, {0x11950, 0x11959},
    {0x119A0, 0x119A7}, {0x119AA, 0x119D7}, {0x119DA, 0x119DF}, {0x119E1, 0x119E1},
    {0x119E3, 0x119E4}, {0x11A00, 0x11A32}, {0x11A35, 0x11A3E}, {0x11A50, 0x11A97},
    {0x11A9D, 0x11A9D}, {0x11AB0, 0x11AF8}, {0x11C00, 0x11C08}, {0x11C0A, 0x11C36},
    {0x11C38, 0x11C3E}, {0x11C40, 0x11C40}, {0x11C50, 0x11C6C}, {0x11C72, 0x11C8F},
    {0x11C92, 0x11CA7}, {0x11CA9, 0x11CB6}, {0x11D00, 0x11D06}, {0x11D08, 0x11D09},
    {0x11D0B, 0x11D36}, {0x11D3A, 0x11D3A}, {0x11D3C, 0x11D3D}, {0x11D3F, 0x11D41},
    {0x11D43, 0x11D43}, {0x11D46, 0x11D47}, {0x11D50, 0x11D59}, {0x11D60, 0x11D65},
    {0x11D67, 0x11D68}, {0x11D6A, 0x11D8E}, {0x11D90, 0x11D91}, {0x11D93, 0x11D96},
    {0x11D98, 0x11D98}, {0x11DA0, 0x11DA9}, {0x11EE0, 0x11EF6}, {0x11FB0, 0x11FB0},
    {0x11FC0, 0x11FD4}, {0x12000, 0x12399}, {0x12400, 0x1246E}, {0x12480, 0x12543},
    {0x12F90, 0x12FF0}, {0x13000, 0x1342E}, {0x14400, 0x14646}, {0x16800, 0x16A38},
    {0x16A40, 0x16A5E}, {0x16A60, 0x16A69}, {0x16A70, 0x16ABE}, {0x16AC0, 0x16AC9},
    {0x16AD0, 0x16AED}, {0x16B00, 0x16B2F}, {0x16B40, 0x16B43}, {0x16B50, 0x16B59},
    {0x16B5B, 0x16B61}, {0x16B63, 0x16B77}, {0x16B7D, 0x16B8F}, {0x16E40, 0x16E96},
    {0x16F00, 0x16F4A}, {0x16F4F, 0x16F87}, {0x16F8F, 0x16F9F}, {0x16FE0, 0x16FE1},
    {0x16FE3, 0x16FE3}, {0x16FF0, 0x16FF1}, {0x17000, 0x187F7}, {0x18800, 0x18CD5},
    {0x18D00, 0x18D08}, {0x1AFF0, 0x1AFF3}, {0x1AFF5, 0x1AFFB}, {0x1AFFD, 0x1AFFE},
    {0x1B000, 0x1B122}, {0x1B150, 0x1B152}, {0x1B164, 0x1B167}, {0x1B170, 0x1B2FB},
    {0x1BC00, 0x1BC6A}, {0x1BC70, 0x1BC7C}, {0x1BC80, 0x1BC88}, {0x1BC90, 0x1BC99},
    {0x1BC9E, 0x1BC9E}, {0x1D2E0, 0x1D2F3}, {0x1D360, 0x1D378}, {0x1D400, 0x1D454},
    {0x1D456, 0x1D49C}, {0x1D49E, 0x1D49F}, {0x1D4A2, 0x1D4A2}, {0x1D4A5, 0x1D4A6},
    {0x1D4A9, 0x1D4AC}, {0x1D4AE, 0x1D4B9}, {0x1D4BB, 0x1D4BB}, {0x1D4BD, 0x1D4C3},
    {0x1D4C5, 0x1D505}, {0x1D507, 0x1D50A}, {0x1D50D, 0x1D514}, {0x1D516, 0x1D51C},
    {0x1D51E, 0x1D539}, {0x1D53B, 0x1D53E}, {0x1D540, 0x1D544}, {0x1D546, 0x1D546},
    {0x1D54A, 0x1D550}, {0x1D552, 0x1D6A5}, {0x1D6A8, 0x1D6C0}, {0x1D6C2, 0x1D6DA},
    {0x1D6DC, 0x1D6FA}, {0x1D6FC, 0x1D714}, {0x1D716, 0x1D734}, {0x1D736, 0x1D74E},
    {0x1D750, 0x1D76E}, {0x1D770, 0x1D788}, {0x1D78A, 0x1D7A8}, {0x1D7AA, 0x1D7C2},
    {0x1D7C4, 0x1D7CB}, {0x1D7CE, 0x1D7FF}, {0x1DF00, 0x1DF1E}, {0x1E000, 0x1E006},
    {0x1E008, 0x1E018}, {0x1E01B, 0x1E021}, {0x1E023, 0x1E024}, {0x1E026, 0x1E02A},
    {0x1E100, 0x1E12C}, {0x1E137, 0x1E13D}, {0x1E140, 0x1E149}, {0x1E14E, 0x1E14E},
    {0x1E290, 0x1E2AD}, {0x1E2C0, 0x1E2EB}, {0x1E2F0, 0x1E2F9}, {0x1E7E0, 0x1E7E6},
    {0x1E7E8, 0x1E7EB}, {0x1E7ED, 0x1E7EE}, {0x1E7F0, 0x1E7FE}, {0x1E800, 0x1E8C4},
    {0x1E8C7, 0x1E8CF}, {0x1E900, 0x1E943}, {0x1E947, 0x1E947}, {0x1E94B, 0x1E94B},
    {0x1E950, 0x1E959}, {0x1EC71, 0x1ECAB}, {0x1ECAD, 0x1ECAF}, {0x1ECB1, 0x1ECB4},
    {0x1ED01, 0x1ED2D}, {0x1ED2F, 0x1ED3D}, {0x1EE00, 0x1EE03}, {0x1EE05, 0x1EE1F},
    {0x1EE21, 0x1EE22}, {0x1EE24, 0x1EE24}, {0x1EE27, 0x1EE27}, {0x1EE29, 0x1EE32},
    {0x1EE34, 0x1EE37}, {0x1EE39, 0x1EE39}, {0x1EE3B, 0x1EE3B}, {0x1EE42, 0x1EE42},
    {0x1EE47, 0x1EE47}, {0x1EE49, 0x1EE49}, {0x1EE4B, 0x1EE4B}, {0x1EE4D, 0x1EE4F},
    {0x1EE51, 0x1EE52}, {0x1EE54, 0x1EE54}, {0x1EE57, 0x1EE57}, {0x1EE59, 0x1EE59},
    {0x1EE5B, 0x1EE5B}, {0x1EE5D, 0x1EE5D}, {0x1EE5F, 0x1EE5F}, {0x1EE61, 0x1EE62},
    {0x1EE64, 0x1EE64}, {0x1EE67, 0x1EE6A}, {0x1EE6C, 0x1EE72}, {0x1EE74, 0x1EE77},
    {0x1EE79, 0x1EE7C}, {0x1EE7E, 0x1EE7E}, {0x1EE80, 0x1EE89}, {0x1EE8B, 0x1EE9B},
    {0x1EEA1, 0x1EEA3}, {0x1EEA5, 0x1EEA9}, {0x1EEAB, 0x1EEBB}, {0x1F100, 0x1F10C},
    {0x1F130, 0x1F149}, {0x1F150, 0x1F169}, {0x1F170, 0x1F189}, {0x1FBF0, 0x1FBF9},
    {0x20000, 0x2A6DF}, {0x2A700, 0x2B738}, {0x2B740, 0x2B81D}, {0x2B820, 0x2CEA1},
    {0x2CEB0, 0x2EBE0}, {0x2F800, 0x2FA1D}, {0x30000, 0x3134A},
};

bool is_letter_or_digit(uint32_t cp) {
  // ASCII is answered directly, so the underscore and other ASCII punctuation are never letters
  // here; the table is only consulted from 0x80 up.
  if (cp < 0x80) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
  }
  // upper_bound returns the first range whose `first` exceeds cp; the only range that can hold cp
  // is the one just before it.
  const Range* after =
      std::upper_bound(std::begin(kLetterOrDigitRanges), std::end(kLetterOrDigitRanges), cp,
                       [](uint32_t value, const Range& r) { return value < r.first; });
  // If every range starts above cp, `after` is the table's begin and cp is outside; otherwise cp
  // belongs when it does not pass the previous range's last. For ranges {10,20},{30,40}: cp 35
  // gives after = end, prev = {30,40}, 35 <= 40, true; cp 25 gives prev = {10,20}, 25 > 20, false.
  return after != std::begin(kLetterOrDigitRanges) && cp <= std::prev(after)->last;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// `lower` must already be lowercase ASCII; only the bytes of `text` are folded, and bytes outside
// A to Z are compared as they stand.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
  // Different lengths can never match, and this check also keeps lower[i] in range in the loop
  // below.
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// A decimal floating-point literal as a whole: optional sign, digits with an optional fraction
// (at least one digit in all), optional exponent with at least one digit; or inf, infinity,
// nan in any letter case. No surrounding space, no hexadecimal, no digit separators.
bool is_number(std::string_view text) {
  // At most one leading sign is dropped, so "+-1" fails later on the second sign. A text that is
  // only a sign becomes empty and is rejected for having no digits.
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  // The special words are tried after the sign is gone, so "-inf" and "+NaN" count as numbers;
  // "infin" does not, as the comparison needs the whole text.
  for (std::string_view word : {"inf", "infinity", "nan"}) {
    if (equals_ignoring_ascii_case(text, word)) return true;
  }
  // `digits` counts digits before and after the point together, so "5.", ".5" and "5.0" pass while
  // a lone "." does not.
  size_t pos = 0, digits = 0;
  while (pos < text.size() && is_digit(text[pos])) ++pos, ++digits;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && is_digit(text[pos])) ++pos, ++digits;
  }
  if (digits == 0) return false;
  // An exponent is only looked at once the mantissa had a digit; "1e5" and "1E-3" pass, while "1e"
  // and "1e+" fail on the exponent digit count.
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    size_t exponent_digits = 0;
    while (pos < text.size() && is_digit(text[pos])) ++pos, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  // Any character left over, such as the suffix in "10ms" or the second point in "1.2.3", makes
  // the text not a number.
  return pos == text.size();
}

bool is_quoted(std::string_view text) {
  if (text.empty()) return false;
  char first = text.front();
  // The closing character must equal the opening one, so a text opened by a single quote and
  // closed by a double quote is not quoted.
  return (first == '"' || first == '\'' || first == '`') && text.back() == first;
}

bool is_comment_line(std::string_view trimmed) {
  return starts_with(trimmed, "//") || starts_with(trimmed, "#") || starts_with(trimmed, "/*") ||
         starts_with(trimmed, "*");
}

// --- Pairing removed lines with added lines.

// A line's words as interned ids: all of them in order, and each distinct one once.
struct LineWords {
  // Ids in word order with repetitions; its size is the word count that scoring and the search
  // bounds use.
  std::vector<uint32_t> words;
  // Sorted ascending without duplicates, so each added line is listed once per word in the index
  // and each shared word counts once in pair_score.
  std::vector<uint32_t> distinct;
  // Points into the caller's line text, like the interned keys, so the lines must outlive it.
  std::string_view only_word;  // set when the line has exactly one word
};

using WordIds = std::unordered_map<std::string_view, uint32_t>;

// `ids` is shared between calls, so interning removed lines and then added lines with the same map
// gives a word the same id on both sides. Ids are handed out in first-seen order as the map's
// current size, so they are dense from 0. Example: "a b a" then "b c" give words {0,1,0} and
// {1,2}, distinct {0,1} and {1,2}. Keys are views into `lines`, which must outlive `ids`.
std::vector<LineWords> intern_lines(const std::vector<std::string>& lines, WordIds& ids) {
  std::vector<LineWords> out(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    std::vector<std::string_view> words = split_whitespace(lines[i]);
    LineWords& line = out[i];
    for (std::string_view word : words) {
      // try_emplace leaves an existing entry untouched, so a repeated word reuses its id and the
      // size argument only matters for a new word.
      auto [it, added] = ids.try_emplace(word, static_cast<uint32_t>(ids.size()));
      line.words.push_back(it->second);
    }
    line.distinct = line.words;
    // Sorting must come before std::unique, which only removes adjacent duplicates.
    std::sort(line.distinct.begin(), line.distinct.end());
    line.distinct.erase(std::unique(line.distinct.begin(), line.distinct.end()),
                        line.distinct.end());
    // Set only for exactly one word; with none or several it stays empty.
    if (words.size() == 1) line.only_word = words[0];
  }
  return out;
}

// Equal characters at equal positions, over the byte length of the longer word.
double positional_score(std::string_view old_word, std::string_view new_word) {
  size_t equal = 0;
  // Both words are walked one scalar at a time in step, so positions are compared by scalar index,
  // and the loop stops at the end of the shorter word.
  for (size_t i = 0, j = 0; i < old_word.size() && j < new_word.size();) {
    Scalar a = scalar_at(old_word, i), b = scalar_at(new_word, j);
    if (a.value == b.value) ++equal;
    i += a.length;
    j += b.length;
  }
  // Divides by bytes, not scalars, so a multi-byte scalar lowers the score even when it matches.
  // Example: "cat" against "cut" matches c and t, 2 of 3, giving 0.667.
  return static_cast<double>(equal) / static_cast<double>(std::max(old_word.size(), new_word.size()));
}

// Share of the removed line's words (with repetitions) that occur in the added line, over the
// larger word count. `multiplicity` holds how often each word id occurs in the removed line.
double pair_score(const LineWords& removed, const LineWords& added,
                  const std::vector<uint32_t>& multiplicity) {
  // Two lines without words match fully; a wordless line against one with words scores 0.
  if (removed.words.empty()) return added.words.empty() ? 1.0 : 0.0;
  if (added.words.empty()) return 0.0;
  size_t shared = 0;
  // For each distinct word of the added line, adds how often it occurs in the removed line; ids
  // absent from the removed line hold 0 in multiplicity. Repetitions are thus counted from the
  // removed side: removed "a a b" against added "a c" shares 2.
  for (uint32_t id : added.distinct) shared += multiplicity[id];
  // Example: removed "x = 30" against added "x = 60" shares 2 of max(3, 3) words, 0.667, which
  // clears kMinPairScore; against "y = 60" it shares 1 of 3, 0.333, and is dropped.
  double score = static_cast<double>(shared) /
                 static_cast<double>(std::max(removed.words.size(), added.words.size()));
  // Only lone words that share nothing fall back to spelling similarity, so "colour" can still
  // pair with "color" (4 equal positions of 6 bytes, 0.667); longer lines with no shared word stay
  // at 0.
  if (score == 0.0 && removed.words.size() == 1 && added.words.size() == 1) {
    return positional_score(removed.only_word, added.only_word);
  }
  return score;
}

// Free added lines, indexed so that a removed line meets only the lines that can pair with it:
// a line scores above 0 only by sharing a word, or by being a lone word like a lone removed
// word, or, for a removed line without words, by having none either.
// Added lines in order; those before `front` are all taken.
struct LineList {
  // Ascending added-line numbers, since index_added_lines appends lines in order; score_lines
  // relies on that order to stop early.
  std::vector<uint32_t> lines;
  // Only ever moves forward past taken lines, so each list's taken prefix is skipped once in total
  // rather than once per removed line.
  size_t front = 0;
};

struct AddedLineIndex {
  // One list per word id, holding each added line that contains the word; sized to all interned
  // ids, so ids seen only in removed lines have empty lists.
  std::vector<LineList> lines_with_word;  // by word id
  // Added lines with exactly one word, grouped by that word's byte length so that find_partner
  // visits only the lengths that can reach 0.5.
  std::unordered_map<size_t, LineList> lone_words_by_length;  // byte length
  // Added lines with no words, handed out in order to removed lines with no words.
  LineList wordless;
  // One flag per added line, set once the line is paired; a taken line is not offered again.
  std::vector<char> taken;
  // Stores r + 1 so that the initial 0 means never scored; it stops a line that holds several of
  // the removed line's words, or also sits in a lone-word bucket, from being scored twice for the
  // same removed line.
  std::vector<uint32_t> seen_by;  // the removed line (plus one) that last scored each line
};

// word_count must cover every id in `added`, since lines_with_word is indexed by id without a
// check.
AddedLineIndex index_added_lines(const std::vector<LineWords>& added, size_t word_count) {
  AddedLineIndex index;
  index.lines_with_word.resize(word_count);
  index.taken.assign(added.size(), 0);
  index.seen_by.assign(added.size(), 0);
  for (uint32_t a = 0; a < added.size(); ++a) {
    if (added[a].words.empty()) index.wordless.lines.push_back(a);
    // Iterating `distinct` lists a line once per word even when the word repeats in it.
    for (uint32_t id : added[a].distinct) index.lines_with_word[id].lines.push_back(a);
    if (added[a].words.size() == 1) {
      // Keyed by byte length, the same unit positional_score divides by.
      index.lone_words_by_length[added[a].only_word.size()].lines.push_back(a);
    }
  }
  return index;
}

// Leaves `front` at the first free line or at the end; lines taken further into the list are
// skipped by the taken check in score_lines.
void skip_taken_front(LineList& list, const std::vector<char>& taken) {
  while (list.front < list.lines.size() && taken[list.lines[list.front]]) ++list.front;
}

// The best partner so far: the highest score of at least 0.5, the earliest line among equals.
struct Partner {
  // Meaningful only once found() is true.
  double score = 0.0;
  // UINT32_MAX marks no partner, so added line numbers must stay below it.
  uint32_t line = UINT32_MAX;
  bool found() const { return line != UINT32_MAX; }
  void offer(double candidate, uint32_t a) {
    // Anything under kMinPairScore is ignored, so a found partner always scores at least 0.5.
    if (candidate < kMinPairScore) return;
    // Among equal scores the lower added-line number wins, whichever of them was offered first.
    if (!found() || candidate > score || (candidate == score && a < line)) score = candidate, line = a;
  }
};

// Work allowed to one pairing, in lines looked at and words (or lone-word bytes) compared: far
// beyond any real entity, it keeps a crafted one (tens of thousands of changed lines that all
// nearly pair) from running for minutes. Past it, the remaining removed lines stay unpaired.
constexpr uint64_t kPairingWork = 50'000'000;

// Scores the free lines of `list` not yet scored for removed line `r`, none of which can score
// above `ceiling`. Lines come in order, so the scan ends at the first line after the partner
// once the partner reaches the ceiling: later lines could at best tie with it.
void score_lines(LineList& list, double ceiling, uint32_t r, const LineWords& removed,
                 const std::vector<LineWords>& added, const std::vector<uint32_t>& multiplicity,
                 AddedLineIndex& index, Partner& partner, uint64_t& work) {
  // Taken lines at the front are dropped first so repeated calls do not walk past them again.
  skip_taken_front(list, index.taken);
  for (size_t i = list.front; i < list.lines.size(); ++i) {
    uint32_t a = list.lines[i];
    // Lines ascend, so once the partner already scores the ceiling, any later line can at best
    // equal it and would lose the tie to the lower number; lines before the partner are still
    // scored because they would win a tie.
    if (partner.found() && partner.score >= ceiling && a > partner.line) return;
    // Each line looked at costs one unit, even when it is then skipped as taken or already scored.
    ++work;
    // A line can sit in several lists visited for the same removed line, so seen_by lets only the
    // first visit score it.
    if (index.taken[a] || index.seen_by[a] == r + 1) continue;
    index.seen_by[a] = r + 1;
    partner.offer(pair_score(removed, added[a], multiplicity), a);
    // Charged in proportion to pair_score's loop over distinct words, plus the lone-word bytes
    // that positional_score may walk.
    work += added[a].distinct.size() + added[a].only_word.size();
  }
}

// The partner of a removed line with words. A line that holds none of the words looked at so
// far scores at most the share of the removed line's words not yet looked at, so the search
// stops once that share falls below the best score (rarest words are looked at first).
Partner find_partner(uint32_t r, const LineWords& removed, const std::vector<LineWords>& added,
                     const std::vector<uint32_t>& multiplicity, AddedLineIndex& index, uint64_t& work) {
  // A copy, since it is reordered for this search only.
  std::vector<uint32_t> words = removed.distinct;
  // Words held by the fewest added lines come first, ties broken by id so the order is fixed; rare
  // words rule out the most unseen share for the least scanning.
  std::sort(words.begin(), words.end(), [&](uint32_t x, uint32_t y) {
    size_t nx = index.lines_with_word[x].lines.size(), ny = index.lines_with_word[y].lines.size();
    return nx != ny ? nx < ny : x < y;
  });
  // A line holding none of the scanned words shares at most `unseen` words and pair_score divides
  // by at least the removed count, so unseen over this total bounds its score whatever its length.
  const double total = static_cast<double>(removed.words.size());
  size_t unseen = removed.words.size();
  Partner partner;
  for (uint32_t id : words) {
    // Share of the removed line's words, with repetitions, whose lists are not yet scanned.
    // Example: 4 different words; after two lists unseen is 2 and reachable is 0.5; after three it
    // is 0.25 and the loop breaks.
    double reachable = static_cast<double>(unseen) / total;
    // Below 0.5 nothing unseen can pair; below the current best nothing unseen can beat it. A
    // reachable equal to the best still scans, since an earlier line could win the tie.
    if (reachable < kMinPairScore || (partner.found() && reachable < partner.score)) break;
    // Passing reachable as the ceiling lets score_lines stop early once the partner reaches it.
    score_lines(index.lines_with_word[id], reachable, r, removed, added, multiplicity, index,
                partner, work);
    // Subtracts every occurrence, so a word repeated three times lowers the reachable share by
    // three words at once.
    unseen -= multiplicity[id];
    // Only a line holding every word scores 1 (equal positions of two different lone words
    // never all match), and it holds the first word looked at.
    if (partner.score >= 1.0) return partner;
  }
  // Only a lone removed word goes on to the length buckets; a longer line has already met every
  // line that can pair with it.
  if (removed.words.size() != 1) return partner;
  // A lone word against another lone word scores by equal positions, at most the shorter
  // length over the longer.
  const size_t length = removed.only_word.size();
  // Lengths outside half to double the removed length cannot reach 0.5: for length 5 the loop runs
  // 3 to 10, as 2 gives 0.4 and 11 gives 5/11; for length 4 it runs 2 to 8, both ends giving
  // exactly 0.5.
  for (size_t other = (length + 1) / 2; other <= 2 * length; ++other) {
    double reachable = static_cast<double>(std::min(length, other)) /
                       static_cast<double>(std::max(length, other));
    // continue, not break, because the bound rises up to `length` and falls after it, so a later
    // length may still qualify.
    if (reachable < kMinPairScore || (partner.found() && reachable < partner.score)) continue;
    auto bucket = index.lone_words_by_length.find(other);
    if (bucket == index.lone_words_by_length.end()) continue;
    // Lone words already scored through a shared word are skipped via seen_by; a lone word equal
    // to the removed one was found through lines_with_word and returned at score 1.
    score_lines(bucket->second, reachable, r, removed, added, multiplicity, index, partner, work);
  }
  return partner;
}

// The first free added line without words, or none.
Partner find_wordless_partner(AddedLineIndex& index) {
  // Wordless lines all score 1 against a wordless removed line, so the first free one is taken
  // without scanning further.
  Partner partner;
  skip_taken_front(index.wordless, index.taken);
  if (index.wordless.front < index.wordless.lines.size()) {
    partner.offer(1.0, index.wordless.lines[index.wordless.front]);
  }
  return partner;
}

// --- Details of one pair of lines.

struct TokenChange {
  DiffTag tag = DiffTag::Equal;  // Equal, Delete or Insert
  std::string_view token;
};

// Returns tokens in line order with their tag; the tokens are views into the two texts, so those
// must outlive the result.
std::vector<TokenChange> word_changes(std::string_view old_text, std::string_view new_text) {
  std::vector<std::string_view> old_words = split_words(old_text);
  std::vector<std::string_view> new_words = split_words(new_text);
  std::vector<TokenChange> changes;
  // Equal ops carry old tokens; each other op gives all of its deleted old tokens, then all of its
  // inserted new tokens, so a replaced stretch reads as old words before new ones.
  for (const DiffOp& op : diff_tokens(old_words, new_words)) {
    if (op.tag == DiffTag::Equal) {
      for (size_t t = 0; t < op.old_len; ++t) changes.push_back({DiffTag::Equal, old_words[op.old_index + t]});
      continue;
    }
    for (size_t t = 0; t < op.old_len; ++t) changes.push_back({DiffTag::Delete, old_words[op.old_index + t]});
    for (size_t t = 0; t < op.new_len; ++t) changes.push_back({DiffTag::Insert, new_words[op.new_index + t]});
  }
  return changes;
}

ChangeDetailKind classify_sides(std::string_view old_side, std::string_view new_side) {
  // An empty side after trimming means the window held nothing but blanks on that side, so the
  // change reads as a pure addition or removal.
  if (old_side.empty()) return ChangeDetailKind::ParamAdded;
  if (new_side.empty()) return ChangeDetailKind::ParamRemoved;
  if (is_quoted(old_side) && is_quoted(new_side)) return ChangeDetailKind::ValueChanged;
  // Order matters: quoted and numeric sides are settled before the identifier test, since digit
  // strings such as "30" would also pass is_identifier. Example: "30" and "60" give ValueChanged,
  // "foo" and "bar" give IdentifierRenamed.
  if (is_number(old_side) && is_number(new_side)) return ChangeDetailKind::ValueChanged;
  if (is_identifier(old_side) && is_identifier(new_side)) return ChangeDetailKind::IdentifierRenamed;
  // Mixed kinds, such as a quoted side against a number, or sides with other punctuation like
  // "a+b", fall back to ValueChanged.
  return ChangeDetailKind::ValueChanged;
}

ChangeDetail make_detail(std::string_view old_side, std::string_view new_side, ChangeDetailKind kind) {
  // Each side is cut separately, so a detail holds at most 80 scalars per side, each possibly
  // followed by "...", around the arrow.
  return {truncate_str(old_side, kMaxSideChars) + kArrow + truncate_str(new_side, kMaxSideChars), kind};
}

// One detail per changed stretch of the word diff, each shown with a few unchanged tokens
// around it; when every stretch looked the same as its surroundings, one detail for the lines.
void append_pair_details(std::string_view removed_line, std::string_view added_line,
                         std::vector<ChangeDetail>& out) {
  // Trimming both lines first keeps indentation changes out of the word diff and lets the comment
  // test look at the first characters.
  std::string_view old_text = trim(removed_line), new_text = trim(added_line);
  // A pair where both lines look like comments yields no detail; a comment line paired with code
  // is still reported.
  if (is_comment_line(old_text) && is_comment_line(new_text)) return;
  std::vector<TokenChange> changes = word_changes(old_text, new_text);
  bool found_stretch = false, appended = false;
  // k only moves forward: past an Equal token, or to l, the end of a changed stretch.
  for (size_t k = 0; k < changes.size();) {
    if (changes[k].tag == DiffTag::Equal) {
      ++k;
      continue;
    }
    size_t l = k;
    while (l < changes.size() && changes[l].tag != DiffTag::Equal) ++l;
    found_stretch = true;
    // Up to kContextTokens tokens on each side, clipped at both ends. Example: a stretch at tokens
    // 7 to 8 (l = 9) of 20 shows tokens 2 to 13; one at token 3 starts from 0. Windows of close
    // stretches can overlap, so a token may appear in two details.
    size_t from = k > kContextTokens ? k - kContextTokens : 0;
    size_t to = std::min(l + kContextTokens, changes.size());
    std::string old_side, new_side;
    // Each side rebuilds its version of the window: the old side takes Equal and Delete tokens,
    // the new side Equal and Insert tokens, joined without added separators.
    for (size_t i = from; i < to; ++i) {
      if (changes[i].tag != DiffTag::Insert) old_side += changes[i].token;
      if (changes[i].tag != DiffTag::Delete) new_side += changes[i].token;
    }
    std::string_view old_trimmed = trim(old_side), new_trimmed = trim(new_side);
    // A stretch whose sides read the same after trimming, such as one that only changed blanks,
    // gives no detail here.
    if (old_trimmed != new_trimmed) {
      out.push_back(make_detail(old_trimmed, new_trimmed, classify_sides(old_trimmed, new_trimmed)));
      appended = true;
    }
    k = l;
  }
  // When stretches existed yet none gave a detail and the trimmed lines still differ, the whole
  // lines are reported once as ValueChanged; with no stretch at all nothing is added.
  if (found_stretch && !appended && old_text != new_text) {
    out.push_back(make_detail(old_text, new_text, ChangeDetailKind::ValueChanged));
  }
}

}  // namespace

// Counts Unicode scalars via scalar_at, so a cut falls between scalars. Example: "abcdef" with
// max_chars 3 gives "abc..."; with 6 or more it comes back unchanged, and with 0 a non-empty text
// becomes just "...".
std::string truncate_str(std::string_view text, size_t max_chars) {
  size_t chars = 0, pos = 0;
  while (pos < text.size() && chars < max_chars) {
    pos += scalar_at(text, pos).length;
    ++chars;
  }
  // Text that fits in max_chars scalars is returned whole, without the ellipsis.
  if (pos >= text.size()) return std::string(text);
  return std::string(text.substr(0, pos)) + "...";
}

bool is_identifier(std::string_view text) {
  if (text.empty()) return false;
  // Steps by scalar length, so each multi-byte character is tested as one code point.
  for (size_t pos = 0; pos < text.size();) {
    Scalar scalar = scalar_at(text, pos);
    // Underscore and dot count as word characters, so dotted names like "cfg.timeout" pass; any
    // other punctuation or a blank fails the whole text.
    bool word_char = scalar.value == '_' || scalar.value == '.' || is_letter_or_digit(scalar.value);
    if (!word_char) return false;
    pos += scalar.length;
  }
  return true;
}

// Pairs greedily in removed-line order: each removed line takes its best free added line, which
// then leaves the pool, so an earlier removed line can claim a line that a later one would have
// scored higher with. Pairs come out in removed-line order; unpaired lines on either side are left
// out.
std::vector<std::pair<std::string, std::string>> pair_similar_lines(
    const std::vector<std::string>& removed, const std::vector<std::string>& added) {
  // One id map for both sides, so a word shared by a removed and an added line gets one id; its
  // keys are views into `removed` and `added`.
  WordIds ids;
  std::vector<LineWords> removed_words = intern_lines(removed, ids);
  std::vector<LineWords> added_words = intern_lines(added, ids);
  // All zero between removed lines; filled for one removed line just before its search and reset
  // right after, so pair_score sees only that line's counts.
  std::vector<uint32_t> multiplicity(ids.size(), 0);
  AddedLineIndex index = index_added_lines(added_words, ids.size());
  size_t free_count = added.size();
  uint64_t work = 0;

  std::vector<std::pair<std::string, std::string>> pairs;
  // The loop also ends when every added line is taken or the work budget is spent; the budget is
  // checked only between removed lines, so the last search may run past it.
  for (uint32_t r = 0; r < removed.size() && free_count > 0 && work < kPairingWork; ++r) {
    const LineWords& line = removed_words[r];
    Partner partner;
    if (line.words.empty()) {
      partner = find_wordless_partner(index);
    } else {
      // Increments once per occurrence, so a word that appears twice counts 2.
      for (uint32_t id : line.words) ++multiplicity[id];
      partner = find_partner(r, line, added_words, multiplicity, index, work);
      // Resets only this line's ids, which restores the all-zero state without clearing the whole
      // vector.
      for (uint32_t id : line.words) multiplicity[id] = 0;
    }
    if (!partner.found()) continue;
    pairs.emplace_back(removed[r], added[partner.line]);
    // Marking the line taken keeps it out of every later search; the lists drop it lazily through
    // skip_taken_front and the taken check in score_lines.
    index.taken[partner.line] = 1;
    --free_count;
  }
  return pairs;
}

// Removed and added lines are gathered from the whole list in order, ignoring other kinds, so
// pairing may match lines from different parts of the diff; details come out in the order of the
// pairs.
std::vector<ChangeDetail> extract_change_details(const std::vector<DiffLine>& lines) {
  std::vector<std::string> removed, added;
  for (const DiffLine& line : lines) {
    if (line.kind == DiffLineKind::Removed) removed.push_back(line.text);
    if (line.kind == DiffLineKind::Added) added.push_back(line.text);
  }
  std::vector<ChangeDetail> details;
  for (const auto& [old_line, new_line] : pair_similar_lines(removed, added)) {
    append_pair_details(old_line, new_line, details);
  }
  return details;
}
