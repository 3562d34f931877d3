// Guards the files compiled in from resources/: the program reaches them by
// identifier and relies on their exact formats, so a replacement dropped into
// resources/ must keep the same names, order and layout.

#include <BinaryData.h>

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// A bounds-checked view of a resource: a read past the end throws, which the
// test reports as a failure instead of reading someone else's bytes.
class Bytes
{
public:
    // Keeps only a pointer, so the caller's bytes must outlive the view.
    Bytes (const char* dataToUse, size_t sizeToUse)
        : data (reinterpret_cast<const uint8_t*> (dataToUse)), size (sizeToUse)
    {
    }

    // Views the vector's own storage; in the mp3 tests the vector stays alive in a local for as
    // long as the view is used.
    explicit Bytes (const std::vector<char>& v) : Bytes (v.data(), v.size()) {}

    size_t getSize() const { return size; }

    // Every other reader goes through here, so each of them inherits the bounds check.
    uint8_t at (size_t i) const
    {
        if (i >= size)
            throw std::out_of_range ("read past the end at " + std::to_string (i));

        return data[i];
    }

    // Big-endian: the bytes 0x01 0x02 give 0x0102, which is 258.
    uint32_t be16 (size_t i) const { return (uint32_t (at (i)) << 8) | at (i + 1); }
    // Built from two be16 reads, so a word that runs past the end throws instead of being read in
    // part.
    uint32_t be32 (size_t i) const { return (be16 (i) << 16) | be16 (i + 2); }
    // Little-endian, as PE headers store them: the bytes 0x64 0x86 give 0x8664.
    uint32_t le16 (size_t i) const { return uint32_t (at (i)) | (uint32_t (at (i + 1)) << 8); }
    uint32_t le32 (size_t i) const { return le16 (i) | (le16 (i + 2) << 16); }

    // Reads exactly length bytes, zeros included, so signatures with embedded NULs compare whole.
    std::string text (size_t i, size_t length) const
    {
        std::string s;

        for (size_t n = 0; n < length; ++n)
            s += static_cast<char> (at (i + n));

        return s;
    }

    // Stops at the first zero; a string with no terminator before the end throws.
    std::string cString (size_t i) const
    {
        std::string s;

        for (auto c = at (i); c != 0; c = at (++i))
            s += static_cast<char> (c);

        return s;
    }

    // The window is cut short at the end of the data, so a search near the end looks only at the
    // bytes that are there.
    bool contains (const std::string& needle, size_t from, size_t length) const
    {
        const auto haystack = text (from, std::min (length, size - from));
        return haystack.find (needle) != std::string::npos;
    }

private:
    const uint8_t* data;
    size_t size;
};

// BinaryData gives its sizes as int; this converts them to the view's size_t.
Bytes resource (const char* data, int size)
{
    return { data, static_cast<size_t> (size) };
}

// Standard reflected CRC-32, as PNG uses it. The term 0u - (crc & 1u) is all ones when the low bit
// is set and zero otherwise, so the polynomial is applied without a branch.
uint32_t crc32 (const Bytes& bytes, size_t start, size_t length)
{
    uint32_t crc = 0xffffffffu;

    for (size_t i = start; i < start + length; ++i)
    {
        // Each byte is read through at, so a range past the end throws.
        crc ^= bytes.at (i);

        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }

    // The final inversion matches the all-ones start value, as the PNG CRC requires.
    return ~crc;
}

//==============================================================================
struct Resource
{
    const char* identifier;
    const char* fileName;
    const char* data;
    int size;
};

// The order is the one the build lists them in; the program and juceaide's
// tables both depend on it.
const std::array<Resource, 10> allResources {{
    { "settings_cog_png", "settings cog.png",
      BinaryData::settings_cog_png, BinaryData::settings_cog_pngSize },
    { "installskinner_png", "installskinner.png",
      BinaryData::installskinner_png, BinaryData::installskinner_pngSize },
    { "korvanefavi__48x48_ico", "korvanefavi - 48x48.ico",
      BinaryData::korvanefavi__48x48_ico, BinaryData::korvanefavi__48x48_icoSize },
    { "favicon16x16_png", "favicon-16x16.png",
      BinaryData::favicon16x16_png, BinaryData::favicon16x16_pngSize },
    { "Orbanel_vst3", "Orbanel.vst3",
      BinaryData::Orbanel_vst3, BinaryData::Orbanel_vst3Size },
    { "androidchrome512x512_png", "android-chrome-512x512.png",
      BinaryData::androidchrome512x512_png, BinaryData::androidchrome512x512_pngSize },
    { "soundbuttonpng_png", "sound-button-png.png",
      BinaryData::soundbuttonpng_png, BinaryData::soundbuttonpng_pngSize },
    { "Trelmont_mp3_mp3", "Trelmont mp3.mp3",
      BinaryData::Trelmont_mp3_mp3, BinaryData::Trelmont_mp3_mp3Size },
    { "BAHNSCHRIFT_TTF", "BAHNSCHRIFT.TTF",
      BinaryData::BAHNSCHRIFT_TTF, BinaryData::BAHNSCHRIFT_TTFSize },
    { "KORVANE_LOGOS_2022__ARIAL_CIRCLE_White_R_png", "KORVANE LOGOS 2022 - ARIAL CIRCLE White R.png",
      BinaryData::KORVANE_LOGOS_2022__ARIAL_CIRCLE_White_R_png,
      BinaryData::KORVANE_LOGOS_2022__ARIAL_CIRCLE_White_R_pngSize },
}};

// Checks the count, the order of both name tables, the name-to-filename lookup, and that each
// lookup returns the very array and size the header declares.
TEST (EmbeddedResources, ListsEveryResourceByIdentifierAndFileNameInBuildOrder)
{
    // This is an ASSERT so that a count mismatch stops the test before the loop indexes past the
    // end of namedResourceList.
    ASSERT_EQ (BinaryData::namedResourceListSize, static_cast<int> (allResources.size()));

    for (size_t i = 0; i < allResources.size(); ++i)
    {
        const auto& expected = allResources[i];
        // Every failure inside the loop is then tagged with the resource it concerns.
        SCOPED_TRACE (expected.identifier);

        EXPECT_STREQ (BinaryData::namedResourceList[i], expected.identifier);
        EXPECT_STREQ (BinaryData::originalFilenames[i], expected.fileName);
        EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename (expected.identifier), expected.fileName);

        int size = 0;
        // Compares pointers, not contents: the lookup must hand back the compiled-in array itself.
        EXPECT_EQ (BinaryData::getNamedResource (expected.identifier, size), expected.data);
        EXPECT_EQ (size, expected.size);
        // An empty resource would pass the lines above, so zero size is rejected here.
        EXPECT_GT (size, 0);
    }
}

//==============================================================================
struct PngChunk
{
    // The four-letter chunk type, read as text.
    std::string type;
    // The offset of the chunk's data, 8 bytes past its start, after the length and type fields.
    size_t payload;
    // The number of data bytes, not counting the 12 bytes of length, type and CRC.
    size_t length;
};

// Walks the chunks, checking each CRC and that IEND is the last byte.
std::vector<PngChunk> readPngChunks (const Bytes& png)
{
    // The length is given explicitly so that the whole eight-byte signature is kept exactly.
    static const std::string signature ("\x89PNG\r\n\x1a\n", 8);

    if (png.text (0, 8) != signature)
        throw std::runtime_error ("no PNG signature");

    std::vector<PngChunk> chunks;
    size_t pos = 8;

    while (pos < png.getSize())
    {
        // The length field is big-endian and counts only the data.
        const size_t length = png.be32 (pos);
        const auto type = png.text (pos + 4, 4);

        // The CRC covers the type and the data, length + 4 bytes from pos + 4, and is stored right
        // after them. For IHDR, with length 13, the CRC sits at pos + 21.
        if (png.be32 (pos + 8 + length) != crc32 (png, pos + 4, length + 4))
            throw std::runtime_error ("bad CRC in " + type + " at " + std::to_string (pos));

        chunks.push_back ({ type, pos + 8, length });
        // 12 is the 4-byte length, 4-byte type and 4-byte CRC around the data; after IHDR, pos
        // advances by 25.
        pos += 12 + length;

        // Stopping here leaves any bytes after IEND for the end check below instead of parsing
        // them as chunks.
        if (type == "IEND")
            break;
    }

    // Catches three cases: data with no chunks, a walk that ran out without reaching IEND, and
    // bytes left over after IEND.
    if (chunks.empty() || chunks.back().type != "IEND" || pos != png.getSize())
        throw std::runtime_error ("IEND does not end the data");

    return chunks;
}

// What the picture's corner pixels must be once decoded.
enum class Ground
{
    // The corners must have alpha 0.
    transparent,
    // The corners must be fully opaque, with alpha 255.
    opaqueTile
};

struct PngCase
{
    const char* identifier;
    uint32_t width, height;
    // Must match IHDR's colour type byte; 3 also triggers the PLTE and tRNS checks.
    uint8_t colourType; // 3: palette, 6: RGBA
    // When true, IHDR, IDAT and IEND must be the only chunk types present.
    bool onlyCoreChunks;
    Ground ground;
};

// Google Test calls this to name the case in failure output instead of dumping the struct's bytes.
void PrintTo (const PngCase& c, std::ostream* os)
{
    *os << c.identifier;
}

class EmbeddedResourcePng : public testing::TestWithParam<PngCase>
{
protected:
    // Throws rather than using ASSERT, because Google Test's ASSERT macros only work in functions
    // that return void; the thrown exception is reported as a test failure.
    Bytes getBytes() const
    {
        int size = 0;
        const auto* data = BinaryData::getNamedResource (GetParam().identifier, size);

        if (data == nullptr)
            throw std::runtime_error (std::string ("no resource ") + GetParam().identifier);

        return resource (data, size);
    }
};

TEST_P (EmbeddedResourcePng, IsANonInterlacedEightBitPngOfTheRightShape)
{
    const auto& expected = GetParam();
    const auto png = getBytes();
    const auto chunks = readPngChunks (png);

    // IHDR must come first and hold exactly 13 bytes, or the offsets read below would be
    // meaningless.
    ASSERT_EQ (chunks.front().type, "IHDR");
    ASSERT_EQ (chunks.front().length, 13u);
    const auto ihdr = chunks.front().payload;
    // IHDR layout: width at 0, height at 4, bit depth at 8, colour type at 9, and interlace method
    // at 12.
    EXPECT_EQ (png.be32 (ihdr), expected.width);
    EXPECT_EQ (png.be32 (ihdr + 4), expected.height);
    EXPECT_EQ (png.at (ihdr + 8), 8) << "bit depth";
    EXPECT_EQ (png.at (ihdr + 9), expected.colourType) << "colour type";
    EXPECT_EQ (png.at (ihdr + 12), 0) << "interlace method";

    std::vector<std::string> types;
    for (const auto& chunk : chunks)
        types.push_back (chunk.type);

    const std::set<std::string> present (types.begin(), types.end());

    // Time and text chunks carry metadata; none of them may be present.
    for (const auto* unwanted : { "tIME", "tEXt", "zTXt", "iTXt" })
        EXPECT_EQ (present.count (unwanted), 0u) << unwanted;

    // The set holds each type once, so this only proves that IDAT is present, not that there is a
    // single IDAT chunk.
    EXPECT_EQ (present.count ("IDAT"), 1u);

    if (expected.colourType == 3)
    {
        EXPECT_EQ (present.count ("PLTE"), 1u);
        // A palette image needs tRNS to carry per-entry alpha; this matters for the transparent
        // cog, whose corners are checked in the next test.
        EXPECT_EQ (present.count ("tRNS"), 1u) << "the palette needs per-entry alpha";
    }

    if (expected.onlyCoreChunks)
    {
        // The whole set must equal these three types, so any ancillary chunk fails this case.
        EXPECT_EQ (present, (std::set<std::string> { "IHDR", "IDAT", "IEND" }));
    }
}

// Decodes through JUCE's own image loader, the path the program draws with, and checks the size
// and the alpha of the four corners.
TEST_P (EmbeddedResourcePng, DecodesWithTheGroundThePictureIsDrawnOn)
{
    const auto& expected = GetParam();
    int size = 0;
    const auto* data = BinaryData::getNamedResource (expected.identifier, size);
    ASSERT_NE (data, nullptr);

    const auto image = juce::ImageFileFormat::loadFrom (data, static_cast<size_t> (size));
    // Stops before getPixelAt reads from an image that failed to decode.
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), static_cast<int> (expected.width));
    EXPECT_EQ (image.getHeight(), static_cast<int> (expected.height));

    const auto right = image.getWidth() - 1;
    const auto bottom = image.getHeight() - 1;

    for (const auto& corner : { juce::Point<int> { 0, 0 }, { right, 0 }, { 0, bottom }, { right, bottom } })
    {
        const auto alpha = image.getPixelAt (corner.x, corner.y).getAlpha();
        // Each corner must be fully clear for a transparent ground and fully opaque for a tile;
        // partial alpha fails either way.
        const auto expectedAlpha = expected.ground == Ground::transparent ? 0 : 255;
        EXPECT_EQ (alpha, expectedAlpha) << corner.toString();
    }
}

// The .ico entry is checked as PNG too, so that resource must actually hold PNG data with these
// dimensions.
const PngCase pngCases[] {
    { "settings_cog_png",                             512,  512,  3, false, Ground::transparent },
    { "installskinner_png",                           500,  350,  6, false, Ground::transparent },
    { "korvanefavi__48x48_ico",                       48,   48,   6, true,  Ground::opaqueTile },
    { "favicon16x16_png",                             16,   16,   6, false, Ground::opaqueTile },
    { "androidchrome512x512_png",                     512,  512,  6, false, Ground::opaqueTile },
    { "soundbuttonpng_png",                           512,  512,  6, false, Ground::transparent },
    { "KORVANE_LOGOS_2022__ARIAL_CIRCLE_White_R_png", 3000, 3000, 6, false, Ground::transparent },
};

// The identifiers contain only letters, digits and underscores, so they can be used directly as
// Google Test parameter names.
INSTANTIATE_TEST_SUITE_P (Pictures, EmbeddedResourcePng, testing::ValuesIn (pngCases),
                          [] (const testing::TestParamInfo<PngCase>& param) { return std::string (param.param.identifier); });

//==============================================================================
// The player loops the track by frame count, so every frame must be the same
// size and there must be nothing but frames after the tag.
constexpr size_t id3TagBytes = 70;
// An MPEG-1 Layer III frame holds 144 × bit rate ÷ sample rate bytes, plus padding: 144 × 96000 ÷
// 48000 = 288.
constexpr size_t mp3FrameBytes = 288;
// Each frame carries 1152 samples, so at 48 kHz it lasts 0.024 s.
constexpr double secondsPerFrame = 1152.0 / 48000.0;

// Both the embedded track and a small fixture must pass the same layout checks; only the duration
// bounds differ.
struct Mp3Case
{
    const char* name;
    // Returns the file's bytes by value; the test keeps the vector alive while a Bytes view reads
    // it.
    std::vector<char> (*load)();
    // The allowed range for frame count × 0.024 s.
    double minSeconds, maxSeconds;
};

std::vector<char> embeddedTrack()
{
    // Copies the embedded track so that both cases are read through the same vector-based view.
    return { BinaryData::Trelmont_mp3_mp3, BinaryData::Trelmont_mp3_mp3 + BinaryData::Trelmont_mp3_mp3Size };
}

std::vector<char> shortLoopFixture()
{
    std::ifstream in (KORVANE_TEST_FIXTURES "/short-loop.mp3", std::ios::binary);
    // If the fixture cannot be opened, the vector is empty and the first read in each test fails
    // the case.
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

void PrintTo (const Mp3Case& c, std::ostream* os)
{
    *os << c.name;
}

class EmbeddedResourceMp3 : public testing::TestWithParam<Mp3Case>
{
};

TEST_P (EmbeddedResourceMp3, StartsWithASeventyByteId3v23Tag)
{
    const auto file = GetParam().load();
    const Bytes mp3 (file);

    // The tag header is "ID3", the major version, the revision, the flags, and then 4 size bytes.
    ASSERT_EQ (mp3.text (0, 3), "ID3");
    EXPECT_EQ (mp3.at (3), 3) << "ID3v2.3";
    EXPECT_EQ (mp3.at (4), 0) << "revision";
    EXPECT_EQ (mp3.at (5), 0) << "flags";

    // The size is syncsafe, 7 bits per byte: the bytes 0 0 0 60 give 60, and adding the 10-byte
    // header gives 70.
    const auto syncsafeSize = (uint32_t (mp3.at (6)) << 21) | (uint32_t (mp3.at (7)) << 14)
                            | (uint32_t (mp3.at (8)) << 7) | mp3.at (9);
    EXPECT_EQ (syncsafeSize + 10, id3TagBytes);

    std::vector<std::string> frameIds;
    size_t pos = 10;

    // Each ID3v2.3 frame has a 10-byte header holding a 4-byte id, a plain big-endian 4-byte size
    // and 2 flag bytes, followed by its data.
    while (pos < id3TagBytes)
    {
        frameIds.push_back (mp3.text (pos, 4));
        pos += 10 + mp3.be32 (pos + 4);
    }

    // Ending exactly at 70 shows that the frames fill the tag with no padding and no overrun.
    EXPECT_EQ (pos, id3TagBytes) << "the tag's frames overrun its size";
    EXPECT_EQ (frameIds, (std::vector<std::string> { "TYER", "TSSE", "TBPM" }));
}

TEST_P (EmbeddedResourceMp3, IsEqualSizedCrcProtectedFramesToTheLastByte)
{
    const auto file = GetParam().load();
    const Bytes mp3 (file);
    ASSERT_GT (mp3.getSize(), id3TagBytes);

    size_t frames = 0;
    size_t pos = id3TagBytes;

    // Steps a fixed 288 bytes, so any frame of a different size makes the next header land off its
    // sync and fail.
    for (; pos < mp3.getSize(); pos += mp3FrameBytes, ++frames)
    {
        const auto header = mp3.be32 (pos);
        SCOPED_TRACE ("frame " + std::to_string (frames) + " at byte " + std::to_string (pos));

        // The top 11 bits must all be set for the frame to sync.
        ASSERT_EQ (header >> 21, 0x7ffu) << "frame sync";
        ASSERT_EQ ((header >> 19) & 3u, 3u) << "MPEG-1";
        ASSERT_EQ ((header >> 17) & 3u, 1u) << "Layer III";
        ASSERT_EQ ((header >> 16) & 1u, 0u) << "protection bit: 0 means a CRC follows";
        ASSERT_EQ ((header >> 12) & 15u, 7u) << "bit rate index for 96 kbit/s";
        ASSERT_EQ ((header >> 10) & 3u, 1u) << "48 kHz";
        // With padding set, a frame would grow to 289 bytes and break the fixed stride.
        ASSERT_EQ ((header >> 9) & 1u, 0u) << "padding";
        ASSERT_EQ ((header >> 6) & 3u, 1u) << "joint stereo";
    }

    // If the last frame is cut short, either its header read throws or pos steps past the end, and
    // the check fails.
    EXPECT_EQ (pos, mp3.getSize()) << "the frames do not tile the data to the end";

    // Only the first frame is searched: it must be audio, not an encoder information frame marked
    // Xing or Info.
    EXPECT_FALSE (mp3.contains ("Xing", id3TagBytes, mp3FrameBytes));
    EXPECT_FALSE (mp3.contains ("Info", id3TagBytes, mp3FrameBytes));

    // For example, 4000 frames × 0.024 s = 96 s, which falls inside the track's 90–100 s range.
    const auto seconds = static_cast<double> (frames) * secondsPerFrame;
    EXPECT_GE (seconds, GetParam().minSeconds);
    EXPECT_LE (seconds, GetParam().maxSeconds);
}

const Mp3Case mp3Cases[] {
    { "Trelmont_mp3_mp3", embeddedTrack, 90.0, 100.0 },
    { "short_loop_fixture", shortLoopFixture, 0.3, 1.0 },
};

INSTANTIATE_TEST_SUITE_P (Music, EmbeddedResourceMp3, testing::ValuesIn (mp3Cases),
                          [] (const testing::TestParamInfo<Mp3Case>& param) { return std::string (param.param.name); });

//==============================================================================
TEST (EmbeddedResourceFont, IsAVariableTrueTypeFontWithGlyfOutlines)
{
    const auto ttf = resource (BinaryData::BAHNSCHRIFT_TTF, BinaryData::BAHNSCHRIFT_TTFSize);

    // The version 0x00010000 marks TrueType outlines; a CFF font starts with a different tag.
    ASSERT_EQ (ttf.be32 (0), 0x00010000u) << "TrueType outlines, not CFF";

    std::map<std::string, size_t> tables;
    // numTables is at offset 4. Table records start at 12 and are 16 bytes each: the tag, the
    // checksum, the offset at +8 and the length at +12.
    const auto tableCount = ttf.be16 (4);

    for (size_t i = 0; i < tableCount; ++i)
    {
        const auto record = 12 + 16 * i;
        const auto offset = ttf.be32 (record + 8);
        const auto length = ttf.be32 (record + 12);
        // The check runs before the offset is stored, so a table that runs past the file is
        // reported under its own tag.
        EXPECT_LE (size_t (offset) + length, ttf.getSize()) << ttf.text (record, 4);
        tables[ttf.text (record, 4)] = offset;
    }

    for (const auto* required : { "glyf", "loca", "cmap" })
        EXPECT_EQ (tables.count (required), 1u) << required;

    ASSERT_EQ (tables.count ("fvar"), 1u) << "not a variable font";
    const auto fvar = tables["fvar"];
    // The fvar header holds the axes array offset at +4, the axis count at +8 and the size of each
    // axis record at +10; each record begins with its 4-byte tag.
    const auto axesOffset = ttf.be16 (fvar + 4);
    const auto axisCount = ttf.be16 (fvar + 8);
    const auto axisSize = ttf.be16 (fvar + 10);

    std::set<std::string> axes;
    for (size_t i = 0; i < axisCount; ++i)
        axes.insert (ttf.text (fvar + axesOffset + axisSize * i, 4));

    EXPECT_EQ (axes.count ("wght"), 1u) << "the interface picks its weights from this axis";
}

TEST (EmbeddedResourceFont, LoadsAsATypeface)
{
    const auto typeface = juce::Typeface::createSystemTypefaceFor (BinaryData::BAHNSCHRIFT_TTF,
                                                                   static_cast<size_t> (BinaryData::BAHNSCHRIFT_TTFSize));
    ASSERT_TRUE (typeface != nullptr);
    EXPECT_FALSE (typeface->getName().isEmpty());

    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    // "K" must map to exactly one glyph, so the font's cmap covers it.
    typeface->getGlyphPositions ("K", glyphs, offsets);
    ASSERT_EQ (glyphs.size(), 1);

    juce::Path outline;
    typeface->getOutlineForGlyph (glyphs.getFirst(), outline);
    // A non-empty path shows that the glyph has real outlines, not just a cmap entry.
    EXPECT_FALSE (outline.isEmpty());
}

//==============================================================================
struct PeImage
{
    struct Section
    {
        std::string name;
        // The same four section-table fields, reordered for the code; the file stores VirtualSize,
        // VirtualAddress, SizeOfRawData and PointerToRawData.
        uint32_t virtualAddress, virtualSize, rawPointer, rawSize;
    };

    // Raw header values, which the tests compare against the PE constants.
    uint32_t machine = 0, characteristics = 0, optionalMagic = 0, subsystem = 0;
    std::vector<Section> sections;
    // Maps each exported name to its ordinal, with the export base already added.
    std::map<std::string, uint32_t> exportOrdinals;
};

// Finds the section whose range contains the address and moves by the same amount within its raw
// data. For example, a section at 0x2000 with raw data at 0x600 maps RVA 0x2010 to 0x610. The
// range end uses the larger of the virtual and raw sizes.
size_t fileOffsetOf (const std::vector<PeImage::Section>& sections, uint32_t rva)
{
    for (const auto& s : sections)
        if (rva >= s.virtualAddress && rva < s.virtualAddress + std::max (s.virtualSize, s.rawSize))
            return size_t (s.rawPointer) + (rva - s.virtualAddress);

    throw std::runtime_error ("RVA " + std::to_string (rva) + " is in no section");
}

PeImage readPe (const Bytes& dll)
{
    if (dll.text (0, 2) != "MZ")
        throw std::runtime_error ("no MZ header");

    // The offset of the PE signature is stored at 0x3c in the MZ header.
    const size_t pe = dll.le32 (0x3c);

    if (dll.text (pe, 4) != std::string ("PE\0\0", 4))
        throw std::runtime_error ("no PE signature");

    PeImage image;
    // The COFF header follows the 4-byte signature: machine at +4, section count at +6, optional
    // header size at +20 and characteristics at +22.
    image.machine = dll.le16 (pe + 4);
    const auto sectionCount = dll.le16 (pe + 6);
    const auto optionalSize = dll.le16 (pe + 20);
    image.characteristics = dll.le16 (pe + 22);

    const auto optional = pe + 24;
    image.optionalMagic = dll.le16 (optional);
    // The subsystem field is at offset 68 of the optional header.
    image.subsystem = dll.le16 (optional + 68);
    const auto exportRva = dll.le32 (optional + 112); // data directory 0, PE32+ layout

    for (size_t i = 0; i < sectionCount; ++i)
    {
        // The section table follows the optional header, whose size is read from the file rather
        // than assumed, in 40-byte entries.
        const auto entry = optional + optionalSize + 40 * i;
        // A name that fills all 8 bytes has no terminator, so cString can read into the next
        // field; substr cuts it back to 8.
        image.sections.push_back ({ dll.cString (entry).substr (0, 8), dll.le32 (entry + 12), dll.le32 (entry + 8),
                                    dll.le32 (entry + 20), dll.le32 (entry + 16) });
    }

    if (exportRva != 0)
    {
        const auto directory = fileOffsetOf (image.sections, exportRva);
        // Export directory fields: the ordinal base at +16, the name count at +24, the name
        // pointer table at +32 and the ordinal table at +36.
        const auto ordinalBase = dll.le32 (directory + 16);
        const auto nameCount = dll.le32 (directory + 24);
        const auto names = fileOffsetOf (image.sections, dll.le32 (directory + 32));
        const auto ordinals = fileOffsetOf (image.sections, dll.le32 (directory + 36));

        for (size_t i = 0; i < nameCount; ++i)
        {
            const auto name = dll.cString (fileOffsetOf (image.sections, dll.le32 (names + 4 * i)));
            // The ordinal table holds indices without the base; with base 1, index 0 becomes
            // ordinal 1.
            image.exportOrdinals[name] = ordinalBase + dll.le16 (ordinals + 2 * i);
        }
    }

    return image;
}

TEST (EmbeddedResourcePlugin, IsAnX64GuiDllExportingTheVst3EntryPoints)
{
    const auto dll = resource (BinaryData::Orbanel_vst3, BinaryData::Orbanel_vst3Size);
    const auto image = readPe (dll);

    EXPECT_EQ (image.machine, 0x8664u) << "x86-64";
    EXPECT_EQ (image.optionalMagic, 0x20bu) << "PE32+";
    // 0x2000 is the characteristics bit that marks the image as a DLL.
    EXPECT_NE (image.characteristics & 0x2000u, 0u) << "IMAGE_FILE_DLL";
    EXPECT_EQ (image.subsystem, 2u) << "Windows GUI";

    // The map compares names and ordinals exactly, so an extra or missing export fails, as does a
    // changed numbering.
    const std::map<std::string, uint32_t> expectedExports { { "ExitDll", 1 }, { "GetPluginFactory", 2 }, { "InitDll", 3 } };
    EXPECT_EQ (image.exportOrdinals, expectedExports);
}

TEST (EmbeddedResourcePlugin, EndsExactlyWithItsLastSection)
{
    // Anything after the last section (a symbol table, an appended payload)
    // would be written to the user's disk as part of the plug-in.
    const auto dll = resource (BinaryData::Orbanel_vst3, BinaryData::Orbanel_vst3Size);
    const auto image = readPe (dll);
    ASSERT_FALSE (image.sections.empty());

    // The end of the furthest section's raw data, whatever the sections' order in the table.
    size_t end = 0;
    for (const auto& s : image.sections)
        end = std::max (end, size_t (s.rawPointer) + s.rawSize);

    EXPECT_EQ (end, dll.getSize());
    // The size must also be a whole number of 512-byte units, so the last section's raw data must
    // end on such a boundary.
    EXPECT_EQ (dll.getSize() % 512, 0u);
}

} // namespace
