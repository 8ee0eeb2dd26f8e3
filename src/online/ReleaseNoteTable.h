#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quillmar {

// The release-notes link text and target of each catalogue row. It grows with the catalogue,
// so every row has its link; an opening of the download dialog overwrites the rows its
// catalogue has and leaves any further ones from an earlier, longer catalogue alone.
class ReleaseNoteTable {
public:
    struct Entry {
        std::string text;
        std::string url;
    };

    void Set(std::size_t row, std::string text, std::string url) {
        if (row >= entries_.size()) {
            entries_.resize(row + 1);
        }
        entries_[row] = Entry{std::move(text), std::move(url)};
    }
    // Empty texts for a row the table has never held.
    Entry Get(std::size_t row) const { return row < entries_.size() ? entries_[row] : Entry{}; }
    std::size_t Size() const { return entries_.size(); }

private:
    std::vector<Entry> entries_;
};

}  // namespace quillmar
