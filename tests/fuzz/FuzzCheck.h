#pragma once
// What the fuzz targets share: a check that stops the run with a message (libFuzzer
// then saves the input as a crash), and a reader that takes typed values from the
// front of the fuzz input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);    \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

namespace korvane::fuzz {

// Takes values from the front of the input; past its end every value reads as 0
// and every byte run as empty, so a target needs no length checks of its own.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return size_ == 0; }
    std::size_t remaining() const { return size_; }

    template <typename T>
    T take()
    {
        T value{};
        const std::size_t n = size_ < sizeof(T) ? size_ : sizeof(T);
        if (n > 0)
            std::memcpy(&value, data_, n);
        advance(n);
        return value;
    }
    // Up to count bytes.
    std::vector<std::uint8_t> bytes(std::size_t count)
    {
        const std::size_t n = size_ < count ? size_ : count;
        std::vector<std::uint8_t> out(data_, data_ + n);
        advance(n);
        return out;
    }
    // The bytes up to the next separator (which is dropped), or all that remain.
    std::string_view field(std::uint8_t separator)
    {
        const void* at = size_ ? std::memchr(data_, separator, size_) : nullptr;
        const std::size_t n = at ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(at) - data_) : size_;
        const std::string_view out(reinterpret_cast<const char*>(data_), n);
        advance(at ? n + 1 : n);
        return out;
    }
    std::vector<std::uint8_t> rest() { return bytes(size_); }

private:
    void advance(std::size_t n)
    {
        data_ += n;
        size_ -= n;
    }
    const std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace korvane::fuzz
