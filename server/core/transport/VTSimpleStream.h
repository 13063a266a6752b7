#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A growable byte stream with big-endian typed reads and writes, bit fields and file
// save and load. It either owns a heap buffer (grown in steps of 1024 bytes) or works
// in a buffer of the caller's, which it never grows or frees. Every failing operation
// leaves data and position as they were and records its code in the stream and in the
// library's last error.
class CVTSimpleStream {
  public:
    CVTSimpleStream() = default;
    CVTSimpleStream(void* buffer, std::size_t size);
    CVTSimpleStream(const CVTSimpleStream& other);
    CVTSimpleStream& operator=(const CVTSimpleStream& other);
    virtual ~CVTSimpleStream();

    // Buffer ownership. A caller buffer of size 0 is adopted as a heap buffer.
    void Attach(void* buffer, std::size_t size);
    void Adopt(void* buffer, std::size_t size);
    void TakeOwnership();
    void Release();
    // Hands the buffer to the caller, who frees it with std::free.
    void* Detach();
    bool Assign(const void* data, std::size_t n);
    bool CopyTo(CVTSimpleStream& other) const;
    bool CopyOut(void* destination, std::size_t room);
    bool Empty();
    bool DropFront(std::size_t n);
    bool EnsureRoom(std::size_t n);

    bool WriteByte(std::uint8_t value);
    bool WriteShort(std::uint16_t value);
    bool WriteLong(std::uint32_t value);
    bool WriteInt(std::int32_t value);
    bool WriteFloat(float value);
    bool WriteDouble(double value);
    bool WriteBytes(const void* data, std::size_t n);
    bool WriteText(const char* text);
    bool WriteString(const char* text);
    bool WriteStream(const CVTSimpleStream& other);
    bool WriteBits(std::uint32_t value, unsigned n);
    bool AlignBits();

    bool ReadByte(std::uint8_t& value);
    bool ReadShort(std::uint16_t& value);
    bool ReadLong(std::uint32_t& value);
    bool ReadInt(std::int32_t& value);
    bool ReadFloat(float& value);
    bool ReadDouble(double& value);
    bool ReadString(char* destination, std::size_t maximum);
    std::size_t ReadBytes(void* destination, std::size_t maximum);
    bool ReadExact(void* destination, std::size_t n);
    bool ReadBits(std::uint32_t& value, unsigned n);

    bool Seek(std::size_t position);
    bool SeekRelative(std::ptrdiff_t offset);
    bool SeekBits(std::size_t bits);
    void Skip(std::size_t n);
    void Rewind() { position_ = 0; }
    void SeekEnd() { position_ = size_; }
    void EndBits();

    std::size_t GetPosition() const { return position_; }
    std::size_t GetBitPosition() const { return bitPosition_; }
    std::size_t Remaining() const { return position_ < size_ ? size_ - position_ : 0; }
    std::size_t GetSize() const { return size_; }
    std::size_t GetCapacity() const { return capacity_; }
    const std::uint8_t* GetBuffer() const { return buffer_; }
    bool IsOwner() const { return owned_; }
    bool WasReallocated() const { return reallocated_; }
    std::uint16_t GetLastError() const { return lastError_; }

    std::uint32_t Checksum(std::size_t first, std::size_t last) const;

    bool SaveToFile(const std::string& path);
    bool LoadFromFile(const std::string& path);

  private:
    bool fail(std::uint16_t code);
    // Makes [position, position + n) writable, growing an owned buffer.
    bool reserveWrite(std::size_t n);
    bool growTo(std::size_t needed);
    bool readRaw(void* destination, std::size_t n);

    std::uint8_t* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t position_ = 0;
    std::size_t bitPosition_ = 0;
    bool owned_ = true;
    bool reallocated_ = false;
    std::uint16_t lastError_ = 0;
};

// Edits a NUL-ended text in place: each backspace (8) removes itself and the character
// before it, if any. Returns the length the text had before.
std::size_t VTApplyBackspaces(char* text);
