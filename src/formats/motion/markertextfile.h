// NMarkerTextFile: what the text marker files (AOA, TRC) share behind the marker-file interface: opening and
// closing through the text-file base, the kept write error, the buffered text flushed when a write finishes,
// and reading from memory.
#pragma once

#include <cstddef>
#include <limits>

#include "formats/motion/markerfile.h"
#include "formats/motion/motionfile.h"

namespace zyn {

class NMarkerTextFile : public NMotionFile, public NMarkerFile {
public:
    // 0 when the file is open, 1 otherwise.
    int Open(const char* path, const char* mode) override;
    // 0 when a file was open and closed without error, 1 otherwise.
    int Close() override;
    bool ReadDone() override { return true; }
    // Hands the buffered text to the system, so that a failed write shows before the close.
    void WriteFinish() override;
    bool IsWriteOk() const override { return NMotionFile::IsWriteOk(); }
    int GetMarkerRoom() const override { return markerRoom; }
    long long GetFileBytes() const override { return GetFileSize(); }
    void Discard() override { NMotionFile::Discard(); }
    NString FailureText() const override { return GetFailureText(); }
    // Why the header did not read, when the read said (an empty file).
    NString HeaderFailureText() const override { return NString(GetReadFailure().c_str()); }
    // Names the line the file ends in or after (NMotionFile::NoteCut).
    NString CutText(const std::string& inside) override {
        return NoteCut(inside) ? NString(GetReadFailure().c_str()) : NString();
    }
    bool IsMemoryShort() const override { return IsLineRefused(); }
    const NFileReplacement* GetFileReplacement() const override { return &GetReplacement(); }

    // Opens the bytes (kept by the caller) for reading; false when they cannot be read.
    bool OpenBytes(const void* data, std::size_t size) { return OpenMemory(data, size); }

protected:
    // The text-file base's arguments: no comment characters, case-sensitive infinity words, messages off.
    NMarkerTextFile(const char* tag, const char* delimiters)
        : NMotionFile(tag, delimiters, "", true, false) {}

    // Keeps, as the marker room, how many markers of at least the given bytes each the file holds after
    // the current line.
    void KeepMarkerRoom(int markerBytes) { markerRoom = GetRoomForLines(markerBytes); }

private:
    int markerRoom = std::numeric_limits<int>::max();
};

} // namespace zyn
