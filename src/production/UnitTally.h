#pragma once

#include <map>
#include <string>
#include <vector>

#include "production/UnitRecord.h"

namespace quillmar {

// The count of a station's units: passed and failed in all, by device type and by image, and
// the failures themselves in the order they came.
class UnitTally {
public:
    struct Count {
        int passed = 0;
        int failed = 0;

        bool operator==(const Count&) const = default;
    };

    void Add(const UnitRecord& record);

    int Passed() const { return all_.passed; }
    int Failed() const { return all_.failed; }
    // Keyed by the device's type text.
    const std::map<std::string, Count>& ByType() const { return byType_; }
    // Keyed by ImageName().
    const std::map<std::string, Count>& ByImage() const { return byImage_; }
    const std::vector<UnitRecord>& Failures() const { return failures_; }

    // How the tally names an image: its file name and version, and the start of its SHA-256,
    // which tells two files of one name apart ("charger.bin V2.31 (sha256 1f0c9a2b7d3e)").
    static std::string ImageName(const UnitRecord& record);

private:
    Count all_;
    std::map<std::string, Count> byType_;
    std::map<std::string, Count> byImage_;
    std::vector<UnitRecord> failures_;
};

}  // namespace quillmar
