#include "image/ImageLoader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

#include "image/ImageCiphers.h"
#include "image/ImagePacker.h"
#include "support/SystemFiles.h"
#include "support/TestFiles.h"

namespace quillmar {

// A form as the loader names it, which names the cases too.
static void PrintTo(ImageForm form, std::ostream* os) {
    *os << ToString(form);
}

namespace {

using testing::RandomBytes;
using testing::TempDir;
using testing::TestKeys;
using testing::WriteFile;

// A plain file: header with the given signature and body length field, then the body.
std::vector<std::uint8_t> PlainFile(const std::string& signature, std::size_t bodySize,
                                    std::uint32_t lengthField) {
    // Random filler, so header bytes not set below hold noise. The signature field is zeroed
    // first, because otherwise that noise would follow the shorter text.
    std::vector<std::uint8_t> file = RandomBytes(FirmwareImage::kHeaderSize + bodySize, 7);
    std::memset(file.data(), 0, FirmwareImage::kSignatureWidth);
    std::memcpy(file.data(), signature.data(), signature.size());
    // Six bytes take in the terminating zero of the five-character text.
    std::memcpy(file.data() + FirmwareImage::kVersionOffset, "V1.23", 6);
    // Least significant byte first: 1000 is 0x3E8 and is stored as E8 03 00 00. The field is
    // independent of bodySize, which lets a test make the two disagree.
    for (std::size_t i = 0; i < 4; ++i) {
        file[FirmwareImage::kBodyLengthOffset + i] =
            static_cast<std::uint8_t>(lengthField >> 8 * i);
    }
    return file;
}

// Takes the plain file by value, so the AES form can encrypt the header in its own copy and hand
// that back with the body untouched.
std::vector<std::uint8_t> Encrypt(std::vector<std::uint8_t> plain, ImageForm form) {
    const ImageKeys keys = TestKeys();
    if (form == ImageForm::AesHeader) {
        AesEncryptHeader(plain.data(), *keys.aes);
        return plain;
    }
    // Room for whole 8-byte blocks: 1001 bytes would get 1008. The result is then cut back to the
    // plain size, so the file length still matches the length field.
    std::vector<std::uint8_t> out((plain.size() + 7) / 8 * 8);
    TripleDesEncryptImage(plain, out.data(), *keys.tripleDes);
    out.resize(plain.size());
    return out;
}

class ImageLoaderTest : public ::testing::TestWithParam<ImageForm> {
protected:
    // Writes to the same path and loads into the same image_ on each call, so a later load in one
    // test meets whatever the earlier one left in the buffer.
    LoadResult Load(const std::vector<std::uint8_t>& bytes) {
        WriteFile(path_, bytes);
        return LoadImageFile(path_, TestKeys(), image_);
    }

    // Must stay declared before path_, whose initialiser calls it; members are initialised in
    // declaration order.
    TempDir dir_;
    std::string path_ = dir_.File("image.bin");
    FirmwareImage image_;
};

TEST_P(ImageLoaderTest, AcceptsBothSignaturesAndReadsTheHeaderInPlace) {
    for (const std::string signature : {"Tarvo Zentaris", "Tarvo ESC"}) {
        ImageHeaderFields fields;
        fields.signature = signature;
        fields.version = "V2.10";
        fields.type = "Charger X4";
        fields.memo = "first line\r\nsecond line";
        fields.passThrough = 1;
        fields.deviceType = 0x42;
        const std::vector<std::uint8_t> body = RandomBytes(4096, 3);
        const LoadResult result = Load(PackImage(fields, body, GetParam(), TestKeys()));

        ASSERT_EQ(result.outcome, LoadOutcome::Good) << signature;
        EXPECT_EQ(result.form, GetParam());
        EXPECT_EQ(image_.SignatureText(), signature);
        EXPECT_EQ(image_.VersionText(), "V2.10");
        EXPECT_EQ(image_.TypeText(), "Charger X4");
        EXPECT_EQ(image_.MemoText(), fields.memo);
        EXPECT_EQ(image_.PassThroughByte(), 1);
        EXPECT_EQ(image_.DeviceTypeByte(), 0x42);
        // An assertion rather than an expectation, because the comparison below reads body.size()
        // bytes from the image without checking its end.
        ASSERT_EQ(image_.BodyLength(), body.size());
        EXPECT_TRUE(std::equal(body.begin(), body.end(), image_.Body().begin()));
    }
}

// Each case is encrypted correctly with the test keys, so the refusal has to come from the
// signature or length check. "Tarvo ESCx" shows that a matching prefix is not enough, and 1001 or
// 999 against a 1000-byte body shows that the length must match exactly.
TEST_P(ImageLoaderTest, RefusesWhatIsNotAnImage) {
    const std::size_t body = 1000;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> plain;
    };
    const Case cases[] = {
        {"signature continues", PlainFile("Tarvo ESCx", body, body)},
        {"signature lower case", PlainFile("tarvo ESC", body, body)},
        {"length one more", PlainFile("Tarvo ESC", body, body + 1)},
        {"length one less", PlainFile("Tarvo Zentaris", body, body - 1)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Load(Encrypt(c.plain, GetParam())).outcome, LoadOutcome::FormatError) << c.name;
    }
}

TEST_P(ImageLoaderTest, TakesTheLargestSizeAndRefusesOneByteMore) {
    ImageHeaderFields fields;
    // Header and body together then fill kCapacity exactly.
    const std::size_t largestBody = FirmwareImage::kCapacity - FirmwareImage::kHeaderSize;
    std::vector<std::uint8_t> file =
        PackImage(fields, RandomBytes(largestBody, 5), GetParam(), TestKeys());
    EXPECT_EQ(Load(file).outcome, LoadOutcome::Good);

    // A file that is too big must not be decrypted: the buffer keeps what it held.
    std::memset(image_.Data(), 0xA5, FirmwareImage::kCapacity);
    // One byte past kCapacity, appended to a file that has just loaded, so size is the only thing
    // that changed.
    file.push_back(0);
    EXPECT_EQ(Load(file).outcome, LoadOutcome::TooBig);
    // Samples the buffer instead of reading all of it. As 4099 leaves 3 when divided by 8,
    // successive samples fall on offsets 0, 3, 6, 1 and so on within an 8-byte block.
    for (std::size_t i = 0; i < FirmwareImage::kCapacity; i += 4099) {
        ASSERT_EQ(image_.Data()[i], 0xA5) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(BothForms, ImageLoaderTest,
                         ::testing::Values(ImageForm::WholeFileTripleDes, ImageForm::AesHeader));

TEST(ImageLoaderSizes, ShortEmptyAndUnreadableFiles) {
    TempDir dir;
    FirmwareImage image;
    const std::string path = dir.File("f.bin");

    WriteFile(path, {});
    EXPECT_EQ(LoadImageFile(path, TestKeys(), image).outcome, LoadOutcome::Empty);
    WriteFile(path, RandomBytes(100, 1));
    EXPECT_EQ(LoadImageFile(path, TestKeys(), image).outcome, LoadOutcome::FormatError);
    // One byte short of the 512-byte header.
    WriteFile(path, RandomBytes(511, 1));
    EXPECT_EQ(LoadImageFile(path, TestKeys(), image).outcome, LoadOutcome::FormatError);

    const LoadResult missing = LoadImageFile(dir.File("missing.bin"), TestKeys(), image);
    EXPECT_EQ(missing.outcome, LoadOutcome::NotOpened);
    EXPECT_NE(missing.systemError.find(testing::MissingFileReason()), std::string::npos)
        << missing.systemError;
    // A folder exists but is not a file. Some systems let a folder be opened and fail only on
    // reading, yet the outcome must still be NotOpened.
    EXPECT_EQ(LoadImageFile(dir.Path().string(), TestKeys(), image).outcome,
              LoadOutcome::NotOpened);
    EXPECT_EQ(LoadImageFile("", TestKeys(), image).outcome, LoadOutcome::NotOpened);
}

TEST(ImageLoaderForms, HeaderFormKeepsTheBodyAsStored) {
    TempDir dir;
    FirmwareImage image;
    const std::string path = dir.File("f.bin");
    // An odd body length: the file does not end on a cipher block.
    const std::vector<std::uint8_t> file =
        PackImage(ImageHeaderFields{}, RandomBytes(77, 9), ImageForm::AesHeader, TestKeys());
    WriteFile(path, file);
    ASSERT_EQ(LoadImageFile(path, TestKeys(), image).outcome, LoadOutcome::Good);
    // Compares with the packed file rather than the original body. The first 512 bytes are left
    // out because the image holds the header decrypted.
    EXPECT_TRUE(std::equal(file.begin() + 512, file.end(), image.Data() + 512));
}

TEST(ImageLoaderForms, WholeFileFormHoldsThePlainFile) {
    TempDir dir;
    FirmwareImage image;
    const std::string path = dir.File("f.bin");
    std::vector<std::uint8_t> plain = PlainFile("Tarvo Zentaris", 2048, 2048);
    // Replaces random filler with a known value, so the accessor can be checked against a fixed
    // number.
    plain[FirmwareImage::kPassThroughOffset] = 0x5C;
    WriteFile(path, Encrypt(plain, ImageForm::WholeFileTripleDes));
    const LoadResult result = LoadImageFile(path, TestKeys(), image);
    ASSERT_EQ(result.outcome, LoadOutcome::Good);
    EXPECT_EQ(result.form, ImageForm::WholeFileTripleDes);
    EXPECT_EQ(image.PassThroughByte(), 0x5C);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), image.Data()));
}

// The same fields and body are packed in both forms, so the form alone decides the outcome. The
// second load shows that the restriction still lets whole-file images through.
TEST(ImageLoaderForms, SerialRunsTakeOnlyTheWholeFileForm) {
    TempDir dir;
    FirmwareImage image;
    const std::string path = dir.File("f.bin");
    WriteFile(path,
              PackImage(ImageHeaderFields{}, RandomBytes(64, 2), ImageForm::AesHeader, TestKeys()));
    EXPECT_EQ(LoadImageFile(path, TestKeys(), image, AcceptedForms::WholeFileOnly).outcome,
              LoadOutcome::FormatError);
    WriteFile(path, PackImage(ImageHeaderFields{}, RandomBytes(64, 2),
                              ImageForm::WholeFileTripleDes, TestKeys()));
    EXPECT_EQ(LoadImageFile(path, TestKeys(), image, AcceptedForms::WholeFileOnly).outcome,
              LoadOutcome::Good);
}

// An absent key must lead to an ordinary FormatError for a file of that form. The file stays on
// disk for the second load, where the Triple DES key is the absent one and the AES header form
// still loads.
TEST(ImageLoaderForms, AMissingKeySkipsItsForm) {
    TempDir dir;
    FirmwareImage image;
    const std::string path = dir.File("f.bin");
    WriteFile(path,
              PackImage(ImageHeaderFields{}, RandomBytes(64, 2), ImageForm::AesHeader, TestKeys()));
    ImageKeys onlyDes = TestKeys();
    onlyDes.aes.reset();
    EXPECT_EQ(LoadImageFile(path, onlyDes, image).outcome, LoadOutcome::FormatError);
    ImageKeys onlyAes = TestKeys();
    onlyAes.tripleDes.reset();
    EXPECT_EQ(LoadImageFile(path, onlyAes, image).outcome, LoadOutcome::Good);
}

TEST(ImagePackerTest, RefusesFieldsThatDoNotFit) {
    ImageHeaderFields fields;
    fields.version = "V1.2345";  // 7 characters + zero fill the 8-byte field exactly
    EXPECT_NO_THROW(PackImage(fields, {}, ImageForm::AesHeader, TestKeys()));
    fields.version = "V1.23456";
    // Eight characters would fill the field and leave no room for the closing zero.
    EXPECT_THROW(PackImage(fields, {}, ImageForm::AesHeader, TestKeys()), std::invalid_argument);
    // Clears the rejected version, so the throws below can only come from the body size.
    fields.version.clear();
    // 512 + 9 = 521 bytes is not a multiple of 8, which the whole-file form refuses. The header
    // form takes such lengths, as the 77-byte body above shows.
    const std::vector<std::uint8_t> odd(9);
    EXPECT_THROW(PackImage(fields, odd, ImageForm::WholeFileTripleDes, TestKeys()),
                 std::invalid_argument);
    // With the 512-byte header this comes to kCapacity + 1, one byte too many.
    const std::vector<std::uint8_t> huge(FirmwareImage::kCapacity - 511);
    EXPECT_THROW(PackImage(fields, huge, ImageForm::AesHeader, TestKeys()), std::invalid_argument);
}

}  // namespace
}  // namespace quillmar
