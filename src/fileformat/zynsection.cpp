// NZynFile: the sections of binary files. The section table walked back from the footers of an opened file,
// the footers written at the end of a section, the identity fields and their check at a selection,
// appending, replacing and removing sections of a file opened for update, and the in-place upgrade of a
// file written before sections had identities.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "fileformat/encryptedstream.h"
#include "fileformat/zynfieldblock.h"
#include "fileformat/zynfile.h"
#include "fileformat/zynfilestream.h"
#include "foundation/memoryrefusal.h"
#include "fileformat/zynformat.h"

namespace zyn {

namespace {

// The order from year to millisecond is shared by MakeTimeKey, the written creation time and
// ParseCreationTime. Changing it in one place would break the check of existing files.
void timeFields(const NZynTimeStamp& time, int32_t fields[7]) {
    fields[0] = time.year;
    fields[1] = time.month;
    fields[2] = time.day;
    fields[3] = time.hour;
    fields[4] = time.minute;
    fields[5] = time.second;
    fields[6] = time.millisecond;
}

void setTimeFields(NZynTimeStamp& time, const int32_t fields[7]) {
    time.year = fields[0];
    time.month = fields[1];
    time.day = fields[2];
    time.hour = fields[3];
    time.minute = fields[4];
    time.second = fields[5];
    time.millisecond = fields[6];
}

} // namespace

// The end of the section data. An encrypted file carries a checksum after it, which is left out; a
// stream shorter than the checksum gives 0 rather than a negative end.
int64_t NZynFile::DataEnd() const {
    if (!encrypted) {
        return reader.streamEnd;
    }
    return std::max<int64_t>(reader.streamEnd - ZynFormat::ChecksumSize, 0);
}

// Looks for a footer that ends at the last aligned position at or before end. A start of 0 stands
// for section 0, and footerVersion may be 0 as stored. The stream is left at end, not where it
// was, so a caller that needs its place saves it first.
bool NZynFile::ReadFooterEndingAt(int64_t end, int64_t& start, int32_t& footerVersion) {
    using namespace ZynFormat;
    // Bytes after the last aligned position are skipped. If the alignment were 16, an end of 1003
    // would be taken as 992.
    int64_t at = end - (end % FooterAlignment) - FooterBlockSize - FooterMarkerSize;
    if (at < 0) {
        return false;
    }
    unsigned char block[FooterBlockSize + FooterMarkerSize];
    bool found = currentStream->SeekTo(at) == 0 &&
                 currentStream->Read(block, FooterBlockSize) == FooterBlockSize &&
                 currentStream->Read(block + FooterBlockSize, FooterMarkerSize) == FooterMarkerSize &&
                 std::memcmp(block + FooterBlockSize, FooterMarker, FooterMarkerSize) == 0;
    // Finding no footer is an ordinary answer, so a failed seek or read must not stay behind as a
    // stream error.
    currentStream->ClearError();
    currentStream->SeekTo(end);
    if (!found) {
        return false;
    }
    // The distance runs from the footer block back to the section's start: a block at 5000 with a
    // distance of 3000 gives 2000. The result is not checked here and can be negative in a damaged
    // file; BuildSectionTable tests it.
    uint32_t distance = Load32(block, byteSwapped);
    footerVersion = static_cast<int32_t>(Load32(block + 4, byteSwapped));
    start = distance == 0 ? 0 : at - static_cast<int64_t>(distance);
    return true;
}

// Fills two parallel lists in which the index is the section number. Section 0 comes from the
// caller, with the file's version until its own footer names another.
bool NZynFile::BuildSectionTable(int64_t sectionZeroStart) {
    sectionStarts.Clear();
    sectionVersions.Clear();
    if (sectionStarts.Add(sectionZeroStart) < 0 || sectionVersions.Add(version) < 0) {
        return false;
    }
    if (!binary) {
        return true;
    }
    // The footers are found from the last back to section 0's; each appended start lies before the end
    // reached so far, so the walk ends.
    std::vector<std::pair<int64_t, int32_t>> appended;
    int64_t end = DataEnd();
    while (true) {
        int64_t start = 0;
        int32_t footerVersion = 0;
        // No footer here ends the walk, and the sections found so far are kept. A file without
        // footers is left with section 0 alone.
        if (!ReadFooterEndingAt(end, start, footerVersion)) {
            break;
        }
        if (start == 0) {
            if (footerVersion != 0) {
                sectionVersions.SetAt(0, footerVersion);
            }
            break;
        }
        // Refuses a start before section 0 or one that does not go backwards, which would
        // otherwise let the walk circle.
        if (start < sectionZeroStart || start >= end) {
            break;
        }
        try {
            appended.emplace_back(start,
                                  footerVersion != 0 ? footerVersion : ZynFormat::FooterDefaultVersion);
        } catch (const std::bad_alloc&) {
            return false;
        }
        // A section begins right where the footer before it ends, so its start is the next end to
        // look at.
        end = start;
    }
    // The walk met the last section first; going through it in reverse gives the numbers in file
    // order.
    for (auto it = appended.rbegin(); it != appended.rend(); ++it) {
        if (sectionStarts.Add(it->first) < 0 || sectionVersions.Add(it->second) < 0) {
            return false;
        }
    }
    currentStream->SeekTo(sectionZeroStart);
    return true;
}

// While the write buffer is attached its position counts, since the stream may not yet hold the
// bytes waiting in it.
int64_t NZynFile::WritePosition() {
    return writer.Output().IsAttached() ? writer.Output().Tell() : currentStream->Tell();
}

// Ends the current section in a fixed order: the empty record that closes its list, the check
// block, zero bytes up to the alignment, the footer block and the marker. CheckSectionIdentity
// expects the check block straight after the list, and ReadFooterEndingAt expects the block and
// marker to end on the alignment.
bool NZynFile::WriteFooter() {
    using namespace ZynFormat;
    WriteEmptyRecord();
    if (!writer.WriteReady()) {
        return false;
    }
    NZynWriteBuffer& out = writer.Output();
    int32_t time[7];
    timeFields(creationTime, time);
    unsigned char check[CheckBlockSize];
    MakeCheckBlock(time, check);
    out.Put(check, sizeof(check));
    int64_t afterCheck = out.Tell();
    static const unsigned char zeros[FooterAlignment] = {};
    // At least one zero byte is written: a position already aligned gets a full alignment of them.
    // ReportCutSection works out the footer's end by the same rule.
    out.Put(zeros, static_cast<size_t>(FooterAlignment - afterCheck % FooterAlignment));
    int64_t blockAt = out.Tell();
    int64_t start = sectionStarts[currentSection];
    // Section 0 stores a distance of 0, which is how ReadFooterEndingAt recognises it and how the
    // backward walk knows it has arrived.
    int64_t distance = currentSection != 0 && start != 0 && start < afterCheck ? blockAt - start : 0;
    // Checked before the distance is narrowed to 32 bits, where a larger one would lose its upper
    // part and point to a wrong start.
    if (distance > MaxRecordOffset || blockAt > MaxRecordOffset) {
        error.SetLastError(ErrorNoSpace, "The section is too large for its footer");
        return false;
    }
    unsigned char block[FooterBlockSize] = {};
    Store32(block, static_cast<uint32_t>(distance), byteSwapped);
    Store32(block + 4, static_cast<uint32_t>(sectionVersions[currentSection]), byteSwapped);
    out.Put(block, sizeof(block));
    out.Put(FooterMarker, FooterMarkerSize);
    writer.CheckOutput();
    return error.GetLastErrorID() == -1;
}

// A footer without a check block, for contents written before footers existed. Its distance stays
// 0, so everything ahead of it counts as section 0.
bool NZynFile::WriteBareFooter() {
    using namespace ZynFormat;
    if (!writer.WriteReady()) {
        return false;
    }
    NZynWriteBuffer& out = writer.Output();
    static const unsigned char zeros[FooterAlignment] = {};
    out.Put(zeros, static_cast<size_t>(FooterAlignment - out.Tell() % FooterAlignment));
    unsigned char block[FooterBlockSize] = {};
    Store32(block + 4, static_cast<uint32_t>(version), byteSwapped);
    out.Put(block, sizeof(block));
    out.Put(FooterMarker, FooterMarkerSize);
    writer.CheckOutput();
    // Flushed here because AppendSection next takes the stream's own position as the start of the
    // new section.
    return FlushWrites() && error.GetLastErrorID() == -1;
}

// The identifier and the text both come from creationTime, and WriteFooter derives the check block
// from it again. It must therefore stay unchanged until the section is ended, or the section fails
// its own check.
bool NZynFile::WriteIdentityFields() {
    int32_t time[7];
    timeFields(creationTime, time);
    if (binary) {
        unsigned char id[ZynFormat::FileIdSize];
        ZynFormat::MakeFileId(time, id);
        FieldWriteBegin(ZynFormat::FileIdField);
        FieldWriteR(id, sizeof(id));
        FieldWriteEnd();
    }
    // Seven numbers of at most 11 characters each and their six separators.
    char text[96];
    std::snprintf(text, sizeof(text), ZynFormat::CreationTimeFormat, time[0], time[1], time[2], time[3],
                  time[4], time[5], time[6]);
    FieldWriteBegin(ZynFormat::CreationTimeField);
    FieldWriteS(text);
    FieldWriteEnd();
    FieldWriteBegin(ZynFormat::CreatorField);
    FieldWriteS(ZynFormat::CreatorText);
    FieldWriteEnd();
    return error.GetLastErrorID() == -1;
}

// True when the section's identifier, creation time and check block agree, or when it has none of
// them and its place in the file allows that. It needs the section's block and sectionListEnd set,
// as FinishSelection does, and takes over the creation time it reads.
bool NZynFile::CheckSectionIdentity() {
    using namespace ZynFormat;
    sectionIdentified = false;
    if (!binary || reader.sectionBlock == nullptr || currentSection < 0) {
        return true;
    }
    // The section's top level is read from its first record, before and after.
    reader.sectionBlock->Rewind();
    reader.currentBlock = reader.sectionBlock;
    unsigned char id[FileIdSize] = {};
    bool hasId = false;
    if (FieldReadBegin(FileIdField)) {
        hasId = true;
        size_t size = 0;
        const unsigned char* bytes = FieldReadR(size);
        if (bytes != nullptr) {
            // A shorter identifier keeps zeros at its end and a longer one is cut, so the buffer
            // is neither overrun nor left undefined.
            std::memcpy(id, bytes, std::min<size_t>(size, FileIdSize));
        }
        FieldReadEnd();
    } else if (FieldReadBegin(SourceField)) {
        // Without the identifier field, the first bytes of the source text serve as the
        // identifier.
        hasId = true;
        NString source = FieldReadS();
        if (source.IsValid()) {
            std::memcpy(id, source.Buffer(),
                        std::min<size_t>(static_cast<size_t>(source.GetLen()), FileIdSize));
        }
        FieldReadEnd();
    }
    bool hasTime = false;
    if (FieldReadBegin(CreationTimeField)) {
        hasTime = true;
        NString text = FieldReadS();
        int32_t time[7];
        // Starts from the present creation time, because ParseCreationTime leaves the fields it
        // does not reach as they are.
        timeFields(creationTime, time);
        if (text.IsValid()) {
            ParseCreationTime(text.Buffer(), static_cast<size_t>(text.GetLen()), time);
        }
        setTimeFields(creationTime, time);
        FieldReadEnd();
    }
    int64_t here = currentStream->Tell();
    unsigned char check[CheckBlockSize];
    int read = 0;
    if (currentStream->SeekTo(sectionListEnd) == 0) {
        // A failed read counts as 0 bytes; the check below accepts nothing but a complete block.
        read = std::max(currentStream->Read(check, CheckBlockSize), 0);
    }
    currentStream->ClearError();
    currentStream->SeekTo(here);
    // Leaves the section as if nothing had been read, so that the caller's first search begins at
    // its first record.
    reader.sectionBlock->Rewind();
    reader.sectionBlock->SetCurrentEntry(nullptr);
    sectionIdentified = hasId && hasTime;
    if (hasId && hasTime) {
        int32_t time[7];
        timeFields(creationTime, time);
        return read == CheckBlockSize && CheckBlockMatches(check, id, time);
    }
    // An identifier without a time, or a time without an identifier, cannot be checked and is
    // refused.
    if (hasId || hasTime) {
        return false;
    }
    // A section written before identities existed: only the last may have nothing after it but, in an
    // encrypted file, the zero bytes that fill its last cipher block.
    bool last = currentSection == sectionStarts.GetCount() - 1;
    int64_t slack = encrypted ? FooterAlignment - 1 : 0;
    // An earlier section passes here, since other sections follow it. For the last one, any byte
    // beyond the slack means that something stands where nothing should.
    return !last || DataEnd() - sectionListEnd <= slack;
}

// CheckSectionIdentity reads through the members, so the block is made current for the length of
// the check and taken away again whatever the result. sectionListEnd and sectionIdentified stay
// set for EndsWithoutFooter and UpgradeInPlace.
bool NZynFile::FinishSelection(int index, NZynFieldBlock* block) {
    reader.currentBlock = block;
    reader.sectionBlock = block;
    currentSection = index;
    sectionListEnd = block->GetListEnd();
    bool ok = CheckSectionIdentity();
    reader.currentBlock = nullptr;
    reader.sectionBlock = nullptr;
    currentSection = -1;
    return ok;
}

// Finds where the data breaks off and sets an error that names the place. False means no cut was
// found and no error was set here. A listEnd of 0 or less says that the list of this section could
// not be followed to its end, so the search begins inside it.
bool NZynFile::ReportCutSection(int index, int64_t listEnd) {
    using namespace ZynFormat;
    if (!binary || index < 0 || index >= sectionStarts.GetCount()) {
        return false;
    }
    if (EndsInsideCipherBlock()) {
        return true;
    }
    const int64_t dataEnd = DataEnd();
    NString section = index == 0 ? NString("the main section") : NString("section ") + index;
    std::string path;
    NString where;
    if (listEnd <= 0) {
        if (!NZynFieldBlock::DescribeCut(FieldSource(), sectionStarts[index], dataEnd, path)) {
            return false;
        }
        where = path.empty() ? NString("the records of ") + section : NString(path.c_str());
    } else {
        // Each section after this one until the data ends: its list, its check block, the zero bytes up to
        // the footer's alignment and the footer. Every step goes forward, so the walk ends.
        for (int next = index;; ++next) {
            // The same layout as WriteFooter leaves. If the alignment were 16, an afterCheck of
            // 1000 would be followed by 8 zero bytes and one of 1008 by 16.
            const int64_t afterCheck = listEnd + CheckBlockSize;
            const int64_t footerEnd = afterCheck + (FooterAlignment - afterCheck % FooterAlignment) +
                                      FooterBlockSize + FooterMarkerSize;
            if (dataEnd < footerEnd) {
                where = NString("the footer of ") +
                        (next == 0 ? NString("the main section") : NString("section ") + next);
                break;
            }
            if (dataEnd - footerEnd < RecordHeaderSize) {
                // A few bytes of the next section, too few for its first record's header.
                if (dataEnd == footerEnd) {
                    // Data that stops exactly after a footer is complete.
                    return false;
                }
                where = NString("section ") + (next + 1);
                break;
            }
            // When the next list is whole, its end comes back in listEnd and the next round looks
            // for the footer after it.
            if (NZynFieldBlock::DescribeCut(FieldSource(), footerEnd, dataEnd, path, &listEnd)) {
                where =
                    path.empty() ? NString("the records of section ") + (next + 1) : NString(path.c_str());
                break;
            }
            // A list end that did not move past the footer would repeat the same round for ever.
            if (listEnd <= footerEnd) {
                return false;
            }
        }
    }
    SetCutError(where);
    return true;
}

// Sets the error that names the cut. If memory refuses any part of the text, a fixed message takes
// its place, so the code does not stand without an explanation.
void NZynFile::SetCutError(const NString& where) {
    const NString text = NString("File is corrupted: the file ends inside ") + where;
    const bool built = where.IsValid() && text.IsValid();
    error.SetLastError(ErrorCorrupted, built ? text.Buffer() : nullptr);
    // The text is read back, because the copy kept by the error state can be missing even when the
    // one built here was whole.
    const char* kept = error.GetLastErrorString();
    if (!built || kept == nullptr || kept[0] == '\0') {
        NoteMemoryRefusal();
        error.SetLastError(ErrorCorrupted, "File is corrupted: the file ends inside its data");
    }
}

// Enciphered data is made of whole cipher blocks, so a remainder shows that the end is missing.
// With blocks of 16 bytes, 1000 bytes leave 8 over and are reported. The error is set here, and
// callers just pass the result on.
bool NZynFile::EndsInsideCipherBlock() {
    if (!encrypted || cipherStart <= 0 || (DataEnd() - cipherStart) % NZynEncryptedStream::BlockSize == 0) {
        return false;
    }
    error.SetLastError(ErrorCorrupted, "File is corrupted: the file ends inside its enciphered data or "
                                       "the check value after it");
    return true;
}

bool NZynFile::EndsWithoutFooter(int index) {
    if (!binary) {
        return false;
    }
    if (EndsInsideCipherBlock()) {
        return true;
    }
    // Other sections are not judged: one without an identity may rightly have no footer, and one
    // that is not the last is followed by more data.
    if (!sectionIdentified || index != sectionStarts.GetCount() - 1) {
        return false;
    }
    int64_t start = 0;
    int32_t footerVersion = 0;
    // Kept because ReadFooterEndingAt leaves the stream at the end of the data, while the caller
    // may be in the middle of reading.
    const int64_t here = currentStream->Tell();
    const int64_t dataEnd = DataEnd();
    bool footerEndsData = ReadFooterEndingAt(dataEnd, start, footerVersion);
    // A footer ends on its alignment. A file may carry zero bytes after it, fewer than the alignment; any
    // other byte there begins a section cut short (an encrypted file's data ends with its last cipher block,
    // checked above).
    const int after = encrypted ? 0 : static_cast<int>(dataEnd % ZynFormat::FooterAlignment);
    // ReadFooterEndingAt passes over these bytes, so a footer it finds does not yet prove that
    // nothing was begun after it.
    if (footerEndsData && after > 0) {
        unsigned char tail[ZynFormat::FooterAlignment] = {};
        static const unsigned char zeros[ZynFormat::FooterAlignment] = {};
        footerEndsData = currentStream->SeekTo(dataEnd - after) == 0 &&
                         currentStream->Read(tail, after) == after && std::memcmp(tail, zeros, after) == 0;
        currentStream->ClearError();
    }
    currentStream->SeekTo(here);
    // A missing footer alone is not reported; ReportCutSection must also find the place where the
    // data breaks off.
    return !footerEndsData && ReportCutSection(index, sectionListEnd);
}

// Enters the new section in the table, makes it current and writes its identity. On failure the
// table, the current section and the mode go back, but bytes already written stay; for a file
// opened for update the caller removes them with UndoAppend.
bool NZynFile::StartAppendedSection(int64_t start) {
    if (sectionStarts.Add(start) < 0) {
        return false;
    }
    if (sectionVersions.Add(version) < 0) {
        // The two lists share their indexes, so a start without a version must not remain.
        sectionStarts.RemoveAt(sectionStarts.GetCount() - 1);
        return false;
    }
    currentSection = sectionStarts.GetCount() - 1;
    fieldMode = FieldModeWriting;
    writer.ResetFieldState();
    if (writeSections && !WriteIdentityFields()) {
        sectionStarts.RemoveAt(currentSection);
        sectionVersions.RemoveAt(currentSection);
        currentSection = -1;
        fieldMode = FieldModeReading;
        return false;
    }
    return true;
}

// Opens a new section at the end of a binary file while no other section is current. With
// replaceLast the last appended section is cut off first; section 0 is not replaced, and the new
// section then follows it.
bool NZynFile::AppendSection(bool replaceLast) {
    if (currentStream == nullptr || !currentStream->IsOpen() || currentSection >= 0 || !binary) {
        return false;
    }
    if (openMode == OpenCreated) {
        // A file being created needs no search for an old footer and no length to go back to: the
        // section starts at the write position.
        return StartAppendedSection(WritePosition());
    }
    // Flushed before the length is taken, or bytes still in the buffer would be missing from it.
    if (openMode != OpenReadWrite || encrypted || !FlushWrites()) {
        return false;
    }
    currentStream->Seek(NFile::SeekEnd, 0);
    int64_t end = currentStream->Tell();
    int64_t start = 0;
    int32_t footerVersion = 0;
    int count = sectionStarts.GetCount();
    // A failed append cuts the file back to this length.
    int64_t restoreLength = end;
    if (!ReadFooterEndingAt(end, start, footerVersion)) {
        // A file written before footers existed gets one for all it holds, then the new section.
        fieldMode = FieldModeWriting;
        writer.ResetFieldState();
        if (!WriteBareFooter()) {
            fieldMode = FieldModeReading;
            appendRestoreLength = restoreLength;
            UndoAppend();
            return false;
        }
        // The new section starts after the bare footer, while restoreLength stays at the old end,
        // so a failed append takes that footer away too.
        end = currentStream->Tell();
    } else if (start != 0 && replaceLast && count >= 2 && sectionStarts[count - 1] == start) {
        // The chain is checked before anything is cut, because a wrong start would remove more
        // than the last section.
        if (!SectionTableConsistent()) {
            return false;
        }
        // The section goes before its replacement is written: the memory the writing of a short section
        // needs is made ready first, so that a shortage leaves the section in place.
        if (!writer.Prepare()) {
            NoteMemoryRefusal();
            error.SetLastError(ErrorNoSpace, "Not enough memory to write the file");
            return false;
        }
        if (currentStream->SeekTo(start) != 0 || currentStream->Truncate(start) != 0) {
            currentStream->ClearError();
            return false;
        }
        sectionStarts.RemoveAt(count - 1);
        sectionVersions.RemoveAt(count - 1);
        reader.streamEnd = start;
        // The removed section cannot come back, so a later failure returns to the shortened file
        // and not to the former length.
        end = restoreLength = start;
    } else {
        currentStream->SeekTo(end);
    }
    appendRestoreLength = restoreLength;
    if (!StartAppendedSection(end)) {
        UndoAppend();
        return false;
    }
    return true;
}

// Each start must be the end of the preceding section's footer, and that footer must point to its
// own section. With starts 100, 5000 and 9000, the footer ending at 9000 has to give 5000 and the
// one ending at 5000 has to give 0, the mark of section 0.
bool NZynFile::SectionTableConsistent() {
    for (int i = sectionStarts.GetCount() - 1; i >= 1; --i) {
        int64_t start = 0;
        int32_t footerVersion = 0;
        int64_t expected = i == 1 ? 0 : sectionStarts[i - 1];
        if (!ReadFooterEndingAt(sectionStarts[i], start, footerVersion) || start != expected) {
            error.SetLastError(ErrorInvalidData, "The section table of the file is damaged");
            return false;
        }
    }
    return true;
}

// Cuts the file back to the length noted by AppendSection. A negative length means there is
// nothing to undo, and it is set before the work starts, so a second call does nothing.
void NZynFile::UndoAppend() {
    if (appendRestoreLength < 0) {
        return;
    }
    int64_t length = appendRestoreLength;
    appendRestoreLength = -1;
    // What the failed writes left in the stream is dropped with the bytes after the old end.
    writer.FlushWrites();
    currentStream->ClearError();
    // Tried once more after the error is cleared, since a failed cut would leave part of a section
    // at the end of the file.
    if (currentStream->Truncate(length) != 0) {
        currentStream->ClearError();
        currentStream->Truncate(length);
    }
    currentStream->ClearError();
    currentStream->SeekTo(length);
    int count = sectionStarts.GetCount();
    // After a failed StartAppendedSection the entry is already gone and no section is current;
    // this test keeps an older section from being removed in its place.
    if (currentSection >= 1 && currentSection == count - 1) {
        sectionStarts.RemoveAt(count - 1);
        sectionVersions.RemoveAt(count - 1);
    }
    reader.streamEnd = length;
}

// Takes an appended section off the end; section 0 cannot go, since at least two are required. No
// section may be current, and encrypted files are refused as in AppendSection.
bool NZynFile::RemoveLastSection() {
    int count = sectionStarts.GetCount();
    if (currentStream == nullptr || !binary || encrypted || openMode != OpenReadWrite ||
        currentSection >= 0 || count < 2 || !FlushWrites()) {
        return false;
    }
    if (!SectionTableConsistent()) {
        return false;
    }
    int64_t start = sectionStarts[count - 1];
    // The file is cut before the table is touched, so a refusal leaves both as they were.
    if (currentStream->Truncate(start) != 0) {
        currentStream->ClearError();
        return false;
    }
    currentStream->SeekTo(start);
    sectionStarts.RemoveAt(count - 1);
    sectionVersions.RemoveAt(count - 1);
    reader.streamEnd = start;
    return true;
}

// Gives section 0 identity fields and a footer without rewriting its records. It goes ahead only
// when the list ends exactly at the end of the stream, so no footer or further section can be
// overwritten.
void NZynFile::UpgradeInPlace() {
    using namespace ZynFormat;
    if (reader.sectionBlock == nullptr || sectionListEnd != reader.streamEnd ||
        sectionListEnd - sectionStarts[0] < RecordHeaderSize) {
        return;
    }
    reader.sectionBlock->Rewind();
    reader.currentBlock = reader.sectionBlock;
    // Any one of these fields shows that the section already has an identity, and a second set
    // must not be added.
    if (reader.currentBlock->FindEntry(FileIdField, nullptr) != nullptr ||
        reader.currentBlock->FindEntry(SourceField, nullptr) != nullptr ||
        reader.currentBlock->FindEntry(CreationTimeField, nullptr) != nullptr) {
        return;
    }
    // The file ends with the empty record of section 0's list: the identity fields take its place, and the
    // list is ended again under a footer.
    unsigned char last[RecordHeaderSize];
    int64_t at = reader.streamEnd - RecordHeaderSize;
    static const unsigned char empty[RecordHeaderSize] = {};
    // The bytes about to be overwritten must be the all-zero record that ends a list. The second
    // seek returns to its start, because the read has moved past it.
    if (currentStream->SeekTo(at) != 0 || currentStream->Read(last, RecordHeaderSize) != RecordHeaderSize ||
        std::memcmp(last, empty, RecordHeaderSize) != 0 || currentStream->SeekTo(at) != 0) {
        currentStream->ClearError();
        return;
    }
    fieldMode = FieldModeWriting;
    writer.ResetFieldState();
    // The footer follows only complete identity fields, since its check block vouches for them.
    if (WriteIdentityFields()) {
        WriteFooter();
    }
    FlushWrites();
    // The stream has grown, and DataEnd measures from this value.
    reader.streamEnd = currentStream->Tell();
    // The held reader knows the list without its new fields.
    ResetReadState(false);
}

}  // namespace zyn
