// Replays inputs through a fuzz target's entry point, for builds without libFuzzer: every file named
// on the command line, and every file inside each folder named (in name order). An input counts as a
// fault under the limits of fuzz runs: when it crashes (the sanitizers abort), asks for more than
// 512 MB in one allocation, or takes longer than 10 s. Exits with 1 on a slow input, or when no input
// was found (an empty corpus tests nothing).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

constexpr double kInputSeconds = 10;
constexpr std::size_t kMaxAllocation = std::size_t(512) << 20;

[[noreturn]] void tooLarge(std::size_t size)
{
    std::fprintf(stderr, "one allocation of %zu bytes passes the limit of 512 MB\n", size);
    std::abort();
}

} // namespace

// Without a sanitizer the program's own malloc, calloc and realloc stand in for the C library's (and
// so for every library's) and refuse what a fuzz run refuses. AddressSanitizer has its own allocator
// and limit (max_allocation_size_mb, which the replay tests set).
#if !defined(__SANITIZE_ADDRESS__)
extern "C" {
// The C library's own allocator, under the names it exports for programs that replace malloc.
// NOLINTBEGIN(bugprone-reserved-identifier)
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
// NOLINTEND(bugprone-reserved-identifier)

void* malloc(std::size_t size)
{
    if (size > kMaxAllocation)
        tooLarge(size);
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    if (size != 0 && count > kMaxAllocation / size)
        tooLarge(count * size);
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size)
{
    if (size > kMaxAllocation)
        tooLarge(size);
    return __libc_realloc(pointer, size);
}
}
#endif

namespace {

std::vector<std::filesystem::path> inputs(int argc, char** argv)
{
    std::vector<std::filesystem::path> out;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path named(argv[i]);
        if (!std::filesystem::is_directory(named)) {
            out.push_back(named);
            continue;
        }
        std::vector<std::filesystem::path> inside;
        for (const auto& entry : std::filesystem::directory_iterator(named)) {
            if (entry.is_regular_file())
                inside.push_back(entry.path());
        }
        std::sort(inside.begin(), inside.end());
        out.insert(out.end(), inside.begin(), inside.end());
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::filesystem::path> files = inputs(argc, argv);
    if (files.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    int slow = 0;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", file.c_str());
            return 1;
        }
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const auto begin = std::chrono::steady_clock::now();
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (seconds > kInputSeconds) {
            std::fprintf(stderr, "slow input (%.1f s): %s\n", seconds, file.c_str());
            ++slow;
        }
    }
    std::printf("%zu inputs replayed\n", files.size());
    return slow == 0 ? 0 : 1;
}
