// The constructors of the text motion-capture writers and readers for the front ends' format tables.
#include "formats/motion/motionformats.h"

#include <new>

#include "formats/motion/asfio.h"
#include "formats/motion/bvhio.h"
#include "formats/motion/c3dmarkerfile.h"
#include "formats/motion/htrio.h"
#include "formats/motion/markerio.h"
#include "formats/motion/trackerio.h"
#include "sceneio/scenebase.h"

namespace zyn {

namespace {

// Each instantiation is a separate function with the one signature the writer table takes, so the
// class is fixed at compile time. The second parameter is unnamed because it is not used. When
// memory is refused the nothrow new gives null instead of throwing, so a caller must test the
// result; nothing here keeps the pointer.
template <class Writer> NWriter* MakeWriter(NZynObjectManager* manager, NIOBase*) {
    return new (std::nothrow) Writer(manager);
}

template <class Reader> NReader* MakeReader(NZynObjectManager* manager, NIOBase*) {
    return new (std::nothrow) Reader(manager);
}

// AOA and MCD share their writer and reader, told apart by a flag.
template <bool Mcd> NWriter* MakeAoaWriter(NZynObjectManager* manager, NIOBase*) {
    // The flag is a template argument because a plain function pointer in the table cannot carry
    // one: false and true make two functions with different addresses.
    return new (std::nothrow) NWriterAoa(manager, Mcd);
}

template <bool Mcd> NReader* MakeAoaReader(NZynObjectManager* manager, NIOBase*) {
    return new (std::nothrow) NReaderAoa(manager, Mcd);
}

} // namespace

// The calls name writer rows 5 to 15 and reader rows 3 to 13, each once.
void RegisterMotionFormats() {
    SetWriterConstructor(BvhRows.writer, &MakeWriter<NWriterBvh>);
    // A format's two rows differ: BVH writes from row 5 but reads from row 3. Passing the writer
    // field here would name reader row 5, which belongs to TRC.
    SetReaderConstructor(BvhRows.reader, &MakeReader<NReaderBvh>);
    SetWriterConstructor(HtrRows.writer, &MakeWriter<NWriterHtr>);
    SetReaderConstructor(HtrRows.reader, &MakeReader<NReaderHtr>);
    SetWriterConstructor(AsfRows.writer, &MakeWriter<NWriterAsf>);
    SetWriterConstructor(AmcRows.writer, &MakeWriter<NWriterAmc>);
    SetReaderConstructor(AsfRows.reader, &MakeReader<NReaderAsf>);
    SetReaderConstructor(AmcRows.reader, &MakeReader<NReaderAmc>);
    SetWriterConstructor(TrcRows.writer, &MakeWriter<NWriterTrc>);
    SetReaderConstructor(TrcRows.reader, &MakeReader<NReaderTrc>);
    SetWriterConstructor(AoaRows.writer, &MakeAoaWriter<false>);
    SetWriterConstructor(McdRows.writer, &MakeAoaWriter<true>);
    SetReaderConstructor(AoaRows.reader, &MakeAoaReader<false>);
    // The flag must agree with the row: McdRows goes with true, AoaRows with false, for writer and
    // reader alike.
    SetReaderConstructor(McdRows.reader, &MakeAoaReader<true>);
    SetWriterConstructor(C3dRows.writer, &MakeWriter<NWriterC3d>);
    SetReaderConstructor(C3dRows.reader, &MakeReader<NReaderC3d>);
    SetWriterConstructor(VpmRows.writer, &MakeWriter<NWriterVpm>);
    SetWriterConstructor(MovRows.writer, &MakeWriter<NWriterMov>);
    SetWriterConstructor(BrdRows.writer, &MakeWriter<NWriterBrd>);
    SetReaderConstructor(VpmRows.reader, &MakeReader<NReaderVpm>);
    SetReaderConstructor(MovRows.reader, &MakeReader<NReaderMov>);
    SetReaderConstructor(BrdRows.reader, &MakeReader<NReaderBrd>);
}

} // namespace zyn
