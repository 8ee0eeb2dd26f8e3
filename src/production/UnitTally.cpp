#include "production/UnitTally.h"

namespace quillmar {
namespace {

constexpr std::size_t kShownDigestDigits = 12;

void Tick(UnitTally::Count& count, bool passed) {
    ++(passed ? count.passed : count.failed);
}

}  // namespace

void UnitTally::Add(const UnitRecord& record) {
    Tick(all_, record.passed);
    Tick(byType_[record.type], record.passed);
    Tick(byImage_[ImageName(record)], record.passed);
    if (!record.passed) {
        failures_.push_back(record);
    }
}

std::string UnitTally::ImageName(const UnitRecord& record) {
    std::string name = record.image.empty() ? std::string("(no file name)") : record.image;
    if (!record.imageVersion.empty()) {
        name += " " + record.imageVersion;
    }
    if (!record.imageSha256.empty()) {
        name += " (sha256 " + record.imageSha256.substr(0, kShownDigestDigits) + ")";
    }
    return name;
}

}  // namespace quillmar
