// The in-memory image of a saved game: one growable byte buffer with a current position.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace mzq {

// Raised when a read must copy bytes that do not lie within the stream.
class EReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raised when a write or resize cannot get its memory.
class EOutOfMemory : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TMemoryStream {
public:
    TMemoryStream() = default;
    TMemoryStream(const TMemoryStream&) = delete;
    TMemoryStream& operator=(const TMemoryStream&) = delete;
    TMemoryStream(TMemoryStream&& other) noexcept;
    TMemoryStream& operator=(TMemoryStream&& other) noexcept;
    ~TMemoryStream();

    int64_t size() const { return Fsize; }
    const uint8_t* data() const { return Fdata; }
    uint8_t* data() { return Fdata; }

    int64_t position() const { return Fposition; }
    void setPosition(int64_t position) { Fposition = position; }
    // Moves the position by a signed amount; saturates instead of overflowing.
    void skip(int64_t delta) { Fposition = movedBy(Fposition, delta); }
    static int64_t movedBy(int64_t position, int64_t delta);
    // A little-endian value of width bytes (1 to 4) read at position as read() would: bytes not
    // there count as zero (high-order end) and mark the stream as read past its end; position
    // advances over the bytes there, and with peek moves back by the full width afterwards.
    uint32_t readLittleEndianAt(int64_t& position, int width, bool peek) const;

    // Copies up to count bytes from the position on; bytes outside the stream are not there.
    // Advances over the bytes copied and returns their number.
    int64_t read(void* destination, int64_t count);
    // Writes count bytes at the position, growing the stream (with zeros before the position
    // when it lies past the end); advances over them. Raises EOutOfMemory.
    void write(const void* source, int64_t count);

    // Sets the length; new bytes are zero. Raises EOutOfMemory.
    void setSize(int64_t newSize);
    // Sets the length without initialising new bytes: the caller fills them. Raises EOutOfMemory.
    void setSizeUninitialised(int64_t newSize);
    // The same for a buffer about to be filled whole at once (a file read, an inflated image):
    // huge pages from 256 KiB up instead of 8 MiB, as a fresh buffer's first touch costs most.
    void setSizeForFill(int64_t newSize);
    // Grows the length to newSize keeping the bytes, the new ones uninitialised, for a buffer filled
    // as it grows (an inflated image of unknown length). The buffer is reallocated in place where the
    // system can (large ones are remapped rather than copied), so the old and the new buffer are not
    // held side by side. Raises EOutOfMemory.
    void growForFill(int64_t newSize);
    // Reserves room for at least capacity bytes. Raises EOutOfMemory.
    void reserve(int64_t capacity);
    int64_t capacity() const { return Fcapacity; }
    // Frees the buffer: length 0, position 0.
    void clear();
    // Whether the buffer was newly mapped for its last growth from empty, its pages yet to be
    // supplied by the system: their first touch costs a fault and clearing each (see PageToucher).
    // False for a buffer that reuses freed memory, whose bytes are then not zero.
    bool freshPages() const { return FfreshPages; }

    // Whether a read since the last clearPastEnd wanted bytes beyond the end (or before the start):
    // a read of a stream that holds only the start of an image then says it needs more of it.
    bool readPastEnd() const { return FpastEnd; }
    void markPastEnd() const { FpastEnd = true; }
    void clearPastEnd() { FpastEnd = false; }

    // Takes the content of other, whose buffer moves in; other is left empty. Position 0.
    void assign(TMemoryStream&& other);

private:
    void growTo(int64_t capacity, int64_t hugeFrom);

    uint8_t* Fdata = nullptr;
    int64_t Fsize = 0;
    int64_t Fcapacity = 0;
    int64_t Fposition = 0;
    bool Fmapped = false;  // Fdata is a mapping of our own (see hugeMappings.h), not malloc's
    bool FfreshPages = false;
    mutable bool FpastEnd = false;
};

}  // namespace mzq
