/*
 * Works out from the first bytes of a GGUF file where its tensor data ends, without needing the
 * data itself. read_gguf_layout walks the header, the key-value pairs and the tensor descriptions
 * in file order through a Reader, whose failure sticks, so that several reads can share one check.
 * It answers that the file is invalid, that more bytes are needed, or how long the file must be;
 * is_complete_gguf_size then holds a size against that length. Sums and products of numbers taken
 * from the file are checked for overflow.
 */
#include "commands/gguf_layout.h"

#include <ggml.h>

#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

namespace varno::commands {

namespace {

// Value types of the key-value section.
enum GgufType : std::uint32_t {
    // These are compared with numbers read from the file, so their order is part of the format.
    type_uint8 = 0, type_int8, type_uint16, type_int16, type_uint32, type_int32, type_float32,
    type_bool, type_string, type_array, type_uint64, type_int64, type_float64, type_count
};

// 1 GiB. A longer length counts as invalid, so a corrupt one does not make the caller fetch that
// many bytes.
constexpr std::uint64_t max_string_length = std::uint64_t(1) << 30;
constexpr std::uint32_t max_dimensions = 4;
// Applies when the file has no "general.alignment" key.
constexpr std::uint64_t default_alignment = 32;

// No value means a string, an array or an unknown type; skip_value tells these apart.
std::optional<std::uint64_t> fixed_size(std::uint32_t type)
{
    switch (type) {
    case type_uint8: case type_int8: case type_bool: return 1;
    case type_uint16: case type_int16: return 2;
    case type_uint32: case type_int32: case type_float32: return 4;
    case type_uint64: case type_int64: case type_float64: return 8;
    default: return std::nullopt;
    }
}

// Gives false on overflow, and `sum` then holds the wrapped value, so the result must be checked
// before `sum` is used.
bool add(std::uint64_t a, std::uint64_t b, std::uint64_t& sum)
{
    return !__builtin_add_overflow(a, b, &sum);
}

bool multiply(std::uint64_t a, std::uint64_t b, std::uint64_t& product)
{
    return !__builtin_mul_overflow(a, b, &product);
}

// A reader that stops at the first byte it lacks (need_more) or the first impossible value.
class Reader {
public:
    explicit Reader(std::span<std::uint8_t const> bytes)
        : m_bytes(bytes)
    {
    }

    // Zero in `m_need` can stand for "nothing lacking" because available() sets it only to an end
    // beyond the buffer, which is above zero.
    bool failed() const { return m_invalid || m_need; }
    bool invalid() const { return m_invalid; }
    std::uint64_t needed() const { return m_need; }
    std::uint64_t position() const { return m_at; }
    void fail() { m_invalid = true; }

    template<typename T>
    T read()
    {
        // A failed read gives zero and does not move the position. Callers may therefore read on,
        // but must check failed() before trusting what they got.
        T value {};
        if (failed())
            return value;
        if (!available(sizeof(T)))
            return value;
        // Copied because the fields of the file need not be aligned in memory. The bytes are taken
        // in the machine's own order.
        std::memcpy(&value, m_bytes.data() + m_at, sizeof(T));
        m_at += sizeof(T);
        return value;
    }

    void skip(std::uint64_t count)
    {
        if (!failed() && available(count))
            m_at += count;
    }

    // A string's length and, when it is short enough to keep, its text.
    std::string_view string()
    {
        auto length = read<std::uint64_t>();
        if (failed())
            return {};
        if (length > max_string_length) {
            fail();
            return {};
        }
        if (!available(length))
            return {};
        // The view points into the caller's bytes and is valid only as long as they are.
        std::string_view text(reinterpret_cast<char const*>(m_bytes.data() + m_at), length);
        m_at += length;
        return text;
    }

private:
    bool available(std::uint64_t count)
    {
        std::uint64_t end;
        // An end beyond 64 bits can never be reached by fetching more, so it is invalid and not a
        // need.
        if (!add(m_at, count, end)) {
            m_invalid = true;
            return false;
        }
        if (end > m_bytes.size()) {
            // This is the end of the current item, not of the whole header: at position 96 of 100
            // bytes, an 8-byte read asks for 104. A caller may have to come back several times.
            m_need = end;
            return false;
        }
        return true;
    }

    std::span<std::uint8_t const> m_bytes;
    std::uint64_t m_at { 0 };
    std::uint64_t m_need { 0 };
    bool m_invalid { false };
};

void skip_value(Reader& reader, std::uint32_t type, bool in_array = false)
{
    if (auto size = fixed_size(type)) {
        reader.skip(*size);
        return;
    }
    if (type == type_string) {
        reader.string();
        return;
    }
    // An array inside an array is refused, which also keeps the recursion below to a single level.
    if (type != type_array || in_array) {
        reader.fail();
        return;
    }
    auto element_type = reader.read<std::uint32_t>();
    auto count = reader.read<std::uint64_t>();
    if (reader.failed())
        return;
    if (auto size = fixed_size(element_type)) {
        std::uint64_t bytes;
        // Elements of fixed size are passed over in one step: 1000 float32 values are 4000 bytes.
        if (!multiply(*size, count, bytes)) {
            reader.fail();
            return;
        }
        reader.skip(bytes);
        return;
    }
    // Each string has its own length, so the elements must be walked. Stopping at the first
    // failure keeps a huge count from spinning on after the bytes run out.
    for (std::uint64_t i = 0; i < count && !reader.failed(); ++i)
        skip_value(reader, element_type, /*in_array =*/true);
}

// The tensor's size in bytes, or nothing when the type or shape is impossible. The first dimension
// is counted in blocks: with 32 elements to a block of 18 bytes, 64 by 10 elements take 2 * 18 *
// 10 = 360 bytes.
std::optional<std::uint64_t> tensor_bytes(std::uint32_t type, std::span<std::uint64_t const> dims)
{
    // The range is checked before the number is cast and used to ask ggml for sizes.
    if (type >= GGML_TYPE_COUNT)
        return std::nullopt;
    auto const block = ggml_blck_size(static_cast<ggml_type>(type));
    auto const block_bytes = ggml_type_size(static_cast<ggml_type>(type));
    // A block size of zero would make the remainder and the division below divide by zero.
    if (block <= 0 || block_bytes == 0 || dims.empty())
        return std::nullopt;
    if (dims[0] % static_cast<std::uint64_t>(block) != 0)
        return std::nullopt;
    std::uint64_t bytes = dims[0] / static_cast<std::uint64_t>(block);
    if (!multiply(bytes, block_bytes, bytes))
        return std::nullopt;
    for (std::size_t i = 1; i < dims.size(); ++i) {
        if (!multiply(bytes, dims[i], bytes))
            return std::nullopt;
    }
    return bytes;
}

}

GgufLayout read_gguf_layout(std::span<std::uint8_t const> head)
{
    Reader reader(head);
    auto outcome = [&]() -> GgufLayout {
        if (reader.invalid())
            return GgufInvalid {};
        return GgufNeedMore { reader.needed() };
    };

    std::uint32_t magic = reader.read<std::uint32_t>();
    if (reader.failed()) {
        // Even a few bytes can already show that this is no GGUF file.
        if (head.size() > 0 && std::memcmp(head.data(), "GGUF", head.size() < 4 ? head.size() : 4) != 0)
            return GgufInvalid {};
        return outcome();
    }
    // Compared as bytes in memory, so the result does not depend on the machine's byte order.
    if (std::memcmp(&magic, "GGUF", 4) != 0)
        return GgufInvalid {};
    auto version = reader.read<std::uint32_t>();
    auto tensor_count = reader.read<std::uint64_t>();
    auto kv_count = reader.read<std::uint64_t>();
    if (reader.failed())
        return outcome();
    if (version < 2 || version > 3)
        return GgufInvalid {};

    std::uint64_t alignment = default_alignment;
    for (std::uint64_t i = 0; i < kv_count; ++i) {
        auto key = reader.string();
        auto type = reader.read<std::uint32_t>();
        if (reader.failed())
            return outcome();
        // The value is read here because offsets and the data start depend on it; the pairs
        // precede the tensor descriptions, so it is settled before its first use.
        if (key == "general.alignment") {
            if (type != type_uint32)
                return GgufInvalid {};
            alignment = reader.read<std::uint32_t>();
            if (reader.failed())
                return outcome();
            // Only powers of two pass: 32 & 31 is 0, while 48 & 47 is 32.
            if (alignment == 0 || (alignment & (alignment - 1)) != 0)
                return GgufInvalid {};
            continue;
        }
        skip_value(reader, type);
        if (reader.failed())
            return outcome();
    }

    // The furthest end of any tensor, counted from the start of the data section as the offsets
    // are. Taking the maximum makes the order of the tensors irrelevant.
    std::uint64_t data_size = 0;
    for (std::uint64_t i = 0; i < tensor_count; ++i) {
        reader.string();
        auto dimension_count = reader.read<std::uint32_t>();
        if (reader.failed())
            return outcome();
        if (dimension_count == 0 || dimension_count > max_dimensions)
            return GgufInvalid {};
        std::uint64_t dims[max_dimensions] {};
        for (std::uint32_t d = 0; d < dimension_count; ++d)
            dims[d] = reader.read<std::uint64_t>();
        auto type = reader.read<std::uint32_t>();
        auto offset = reader.read<std::uint64_t>();
        if (reader.failed())
            return outcome();
        auto bytes = tensor_bytes(type, std::span<std::uint64_t const>(dims, dimension_count));
        std::uint64_t end;
        if (!bytes || offset % alignment != 0 || !add(offset, *bytes, end))
            return GgufInvalid {};
        if (end > data_size)
            data_size = end;
    }

    std::uint64_t data_start;
    // Rounds the end of the descriptions up to the alignment: from 1000 with 32, 1031 less its
    // remainder 7 gives 1024. A position already aligned stays as it is.
    if (!add(reader.position(), alignment - 1, data_start))
        return GgufInvalid {};
    data_start -= data_start % alignment;
    std::uint64_t data_end;
    if (!add(data_start, data_size, data_end))
        return GgufInvalid {};
    return GgufLength { .data_end = data_end, .alignment = alignment };
}

// Accepts a file with or without padding after its last tensor: a data end of 1000 with alignment
// 32 allows 1000 to 1024 bytes. The outer remainder turns a padding of 32 into 0 when the end is
// already aligned. The alignment must not be zero, which read_gguf_layout ensures.
bool is_complete_gguf_size(GgufLength const& length, std::uint64_t size)
{
    std::uint64_t padding = (length.alignment - length.data_end % length.alignment) % length.alignment;
    std::uint64_t padded;
    // When the padded end does not fit in 64 bits, the upper limit becomes the largest value
    // instead of a small wrapped one.
    if (!add(length.data_end, padding, padded))
        padded = std::numeric_limits<std::uint64_t>::max();
    return size >= length.data_end && size <= padded;
}

}
