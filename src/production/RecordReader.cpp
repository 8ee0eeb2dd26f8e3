#include "production/RecordReader.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace quillmar {

std::string ReadRecordLines(RegularFileReader& file, std::uint64_t upTo,
                            const std::function<void(const RecordLineView&)>& each) {
    constexpr std::size_t kReadBytes = 1024 * 1024;
    // Room for an unfinished line carried over from the last read, the next read, and the
    // padding after both.
    std::vector<char> buffer(kMaxRecordLineBytes + kReadBytes + kRecordLinePadding);
    const char* const bufferEnd = buffer.data() + buffer.size();
    std::size_t held = 0;   // the unfinished line at the buffer's start
    bool overlong = false;  // the unfinished line is longer than a record line: dropped
    RecordLineView view;
    view.number = 1;
    const auto hand = [&](const char* start, std::size_t length, bool tooLong, bool torn) {
        view.torn = torn;
        view.tooLong = tooLong || length > kMaxRecordLineBytes;
        view.text = view.tooLong ? std::string_view() : std::string_view(start, length);
        view.readable = view.tooLong ? 0 : static_cast<std::size_t>(bufferEnd - start);
        each(view);
        ++view.number;
    };
    std::uint64_t left = upTo;
    std::string reason;
    while (left > 0) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, kReadBytes));
        const std::ptrdiff_t got = file.Read(buffer.data() + held, wanted, reason);
        if (got < 0) {
            return reason;
        }
        if (got == 0) {
            break;  // the file became shorter: what it holds now is all there is
        }
        left -= static_cast<std::uint64_t>(got);
        const char* start = buffer.data();
        const char* const end = buffer.data() + held + got;
        for (const char* scan = buffer.data() + held;;) {
            const auto* newline = static_cast<const char*>(
                std::memchr(scan, '\n', static_cast<std::size_t>(end - scan)));
            if (newline == nullptr) {
                break;
            }
            hand(start, static_cast<std::size_t>(newline - start), overlong, false);
            overlong = false;
            start = scan = newline + 1;
        }
        const auto rest = static_cast<std::size_t>(end - start);
        if (overlong || rest > kMaxRecordLineBytes) {
            overlong = true;
            held = 0;
        } else {
            std::memmove(buffer.data(), start, rest);
            held = rest;
        }
    }
    if (held > 0 || overlong) {
        hand(buffer.data(), held, overlong, true);
    }
    return {};
}

}  // namespace quillmar

namespace quillmar {
namespace {

// Lines read and not yet handed on, parsed by a worker meanwhile: each line's bytes are kept
// with room after them, so that they are parsed where they lie, and the texts of a record
// are copied beside them, so that they outlive the parser's next line.
struct LineBatch {
    static constexpr std::size_t kBytes = 512 * 1024;

    std::vector<char> bytes;
    std::vector<RecordLineView> lines;  // text as an offset into `bytes` until parsed
    std::vector<char> texts;            // the records' texts
    std::vector<UnitRecordView> records;
    std::vector<std::string> errors;  // empty for a record
    bool parsed = false;

    void Clear() {
        bytes.clear();
        lines.clear();
        texts.clear();
        records.clear();
        errors.clear();
        parsed = false;
    }
};

// Points the texts of `record` at copies of them in `texts`, which never grows beyond the
// room it was given (the line's own size is enough: no text is longer unescaped than written).
void CopyTexts(UnitRecordView& record, std::vector<char>& texts) {
    for (std::string_view* text :
         {&record.time, &record.host, &record.station, &record.toolVersion, &record.serial,
          &record.port, &record.location, &record.slot, &record.type, &record.image,
          &record.imageSha256, &record.imageVersion, &record.imageType, &record.message,
          &record.detail, &record.phase}) {
        const std::size_t at = texts.size();
        texts.insert(texts.end(), text->begin(), text->end());
        *text = std::string_view(texts.data() + at, text->size());
    }
}

void Parse(LineBatch& batch, RecordLineParser& parser, RecordLineParser::Fields fields) {
    std::size_t room = 0;
    for (const RecordLineView& line : batch.lines) {
        room += line.text.size();
    }
    // A line without a station's name gives its host twice; no other text is longer than
    // written.
    batch.texts.reserve(2 * room);
    batch.records.resize(batch.lines.size());
    batch.errors.resize(batch.lines.size());
    for (std::size_t i = 0; i < batch.lines.size(); ++i) {
        RecordLineView& line = batch.lines[i];
        if (!line.tooLong) {
            const auto at = reinterpret_cast<std::uintptr_t>(line.text.data());
            line.text = std::string_view(batch.bytes.data() + at, line.text.size());
            line.readable = line.text.size() + kRecordLinePadding;
        }
        std::string& error = batch.errors[i];
        if (line.tooLong) {
            error = "longer than " + std::to_string(kMaxRecordLineBytes / 1024) + " KiB";
        } else if (parser.Parse(line, batch.records[i], error, fields)) {
            error.clear();
            CopyTexts(batch.records[i], batch.texts);
        }
    }
}

}  // namespace

std::string ReadRecords(RegularFileReader& file, std::uint64_t upTo,
                        RecordLineParser::Fields fields, unsigned workers,
                        const std::function<void(const ReadRecordLine&)>& each) {
    workers = std::max(workers, 1u);
    // One thread reads the lines into batches, the workers parse them, and this thread hands
    // them on, so that counting them waits for neither the disk nor the parsing.
    std::mutex lock;
    std::condition_variable changed;
    // Batches in the order of the file: the first is handed on next, the last is being filled.
    std::deque<std::unique_ptr<LineBatch>> batches;
    std::vector<std::unique_ptr<LineBatch>> spare;
    std::size_t nextToParse = 0;  // index into `batches` of the first batch no worker took
    bool read = false;            // the reading thread is done; the last batch is empty
    bool stopping = false;        // this thread stops: the others end without finishing
    std::string failure;
    const std::size_t mostBatches = 4 * std::size_t{workers} + 2;

    batches.push_back(std::make_unique<LineBatch>());  // the one being filled
    std::vector<std::thread> threads;
    for (unsigned worker = 0; worker < workers; ++worker) {
        threads.emplace_back([&] {
            RecordLineParser parser;
            std::unique_lock<std::mutex> held(lock);
            for (;;) {
                changed.wait(held,
                             [&] { return stopping || read || nextToParse + 1 < batches.size(); });
                if (stopping || nextToParse + 1 >= batches.size()) {
                    return;
                }
                LineBatch& batch = *batches[nextToParse++];
                held.unlock();
                Parse(batch, parser, fields);
                held.lock();
                batch.parsed = true;
                changed.notify_all();
            }
        });
    }

    struct Stopped {};
    threads.emplace_back([&] {
        // Only this thread touches the last batch, while it fills it.
        const auto fill = [&](const RecordLineView& line) {
            if (!line.tooLong && line.text.find_first_not_of(" \t\r") == std::string_view::npos) {
                return;
            }
            LineBatch* filling = batches.back().get();
            RecordLineView kept = line;
            if (!line.tooLong) {
                // Kept as an offset until the bytes stop moving.
                kept.text =
                    std::string_view(reinterpret_cast<const char*>(
                                         static_cast<std::uintptr_t>(filling->bytes.size())),
                                     line.text.size());
                filling->bytes.insert(filling->bytes.end(), line.text.begin(), line.text.end());
                filling->bytes.insert(filling->bytes.end(), kRecordLinePadding, ' ');
            }
            filling->lines.push_back(kept);
            if (filling->bytes.size() < LineBatch::kBytes) {
                return;
            }
            std::unique_lock<std::mutex> held(lock);
            changed.wait(held, [&] { return stopping || batches.size() < mostBatches; });
            if (stopping) {
                throw Stopped();
            }
            std::unique_ptr<LineBatch> next;
            if (!spare.empty()) {
                next = std::move(spare.back());
                spare.pop_back();
            } else {
                next = std::make_unique<LineBatch>();
            }
            batches.push_back(std::move(next));
            changed.notify_all();
        };
        std::string reason;
        try {
            reason = ReadRecordLines(file, upTo, fill);
        } catch (const Stopped&) {
        }
        const std::lock_guard<std::mutex> held(lock);
        failure = reason;
        batches.push_back(std::make_unique<LineBatch>());  // the last one filled is parsed too
        read = true;
        changed.notify_all();
    });

    const auto stop = [&] {
        {
            const std::lock_guard<std::mutex> held(lock);
            stopping = true;
        }
        changed.notify_all();
        for (std::thread& thread : threads) {
            thread.join();
        }
    };
    try {
        for (;;) {
            std::unique_ptr<LineBatch> front;
            {
                std::unique_lock<std::mutex> held(lock);
                changed.wait(held, [&] {
                    return (batches.size() > 1 && batches.front()->parsed) ||
                           (read && batches.size() == 1);
                });
                if (batches.size() == 1) {
                    break;
                }
                front = std::move(batches.front());
                batches.pop_front();
                --nextToParse;
                changed.notify_all();
            }
            for (std::size_t i = 0; i < front->lines.size(); ++i) {
                const bool isRecord = front->errors[i].empty();
                each(
                    {&front->lines[i], isRecord ? &front->records[i] : nullptr, &front->errors[i]});
            }
            front->Clear();
            const std::lock_guard<std::mutex> held(lock);
            spare.push_back(std::move(front));
        }
    } catch (...) {
        stop();
        throw;
    }
    stop();
    return failure;
}

}  // namespace quillmar
