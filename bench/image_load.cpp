// A whole load of the largest image (524288 bytes) from a file, in both forms, as every
// keystroke in the file-name box does it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "image/ImageLoader.h"
#include "image/ImagePacker.h"

namespace {

using namespace quillmar;

// Packing and loading both take their keys from here, so the file written for the benchmark can be
// read back.
ImageKeys BenchKeys() {
    ImageKeys keys;
    keys.aes = AesKey::FromHex("00112233445566778899AABBCCDDEEFF");
    keys.tripleDes = TripleDesKey::FromText("BenchmarkKeyXYZ");
    return keys;
}

// Header and body together fill the image's whole capacity. Returns the path of a new temporary
// file, which the caller has to delete.
std::string WriteLargestImage(ImageForm form) {
    std::vector<std::uint8_t> body(FirmwareImage::kCapacity - FirmwareImage::kHeaderSize);
    std::mt19937 generator(1);
    for (auto& byte : body) {
        byte = static_cast<std::uint8_t>(generator());
    }
    const std::vector<std::uint8_t> file = PackImage(ImageHeaderFields{}, body, form, BenchKeys());
    char name[] = "/tmp/quillmar-bench-XXXXXX";
    // mkstemp replaces the X's in `name` with a unique suffix and creates the file; its descriptor
    // is not needed, as the stream below opens the file by name.
    const int fd = ::mkstemp(name);
    ::close(fd);
    // The temporary stream is flushed and closed at the end of this statement, before the path is
    // returned.
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    return name;
}

void LoadLargestImage(benchmark::State& state, ImageForm form) {
    const std::string path = WriteLargestImage(form);
    const ImageKeys keys = BenchKeys();
    FirmwareImage image;
    for (auto _ : state) {
        const LoadResult result = LoadImageFile(path, keys, image);
        // A load that is refused early would look fast, so any other outcome fails the benchmark.
        if (result.outcome != LoadOutcome::Good) {
            state.SkipWithError("the benchmark image did not load");
            break;
        }
        benchmark::DoNotOptimize(image.Data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(FirmwareImage::kCapacity));
    // Also reached after the error break.
    std::remove(path.c_str());
}

BENCHMARK_CAPTURE(LoadLargestImage, whole_file_triple_des, ImageForm::WholeFileTripleDes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadLargestImage, aes_header, ImageForm::AesHeader)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
