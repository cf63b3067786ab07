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

// Table rows of the formats.
constexpr int BvhWriterIndex = 5;
constexpr int BvhReaderIndex = 3;
constexpr int HtrWriterIndex = 6;
constexpr int HtrReaderIndex = 4;
constexpr int AsfWriterIndex = 8;
constexpr int AmcWriterIndex = 9;
constexpr int AsfReaderIndex = 6;
constexpr int AmcReaderIndex = 7;
constexpr int TrcWriterIndex = 7;
constexpr int TrcReaderIndex = 5;
constexpr int AoaWriterIndex = 11;
constexpr int McdWriterIndex = 12;
constexpr int AoaReaderIndex = 9;
constexpr int McdReaderIndex = 10;
constexpr int C3dWriterIndex = 10;
constexpr int C3dReaderIndex = 8;
constexpr int VpmWriterIndex = 13;
constexpr int MovWriterIndex = 14;
constexpr int BrdWriterIndex = 15;
constexpr int VpmReaderIndex = 11;
constexpr int MovReaderIndex = 12;
constexpr int BrdReaderIndex = 13;

template <class Writer> NWriter* MakeWriter(NZynObjectManager* manager, NIOBase*) {
    return new (std::nothrow) Writer(manager);
}

template <class Reader> NReader* MakeReader(NZynObjectManager* manager, NIOBase*) {
    return new (std::nothrow) Reader(manager);
}

// AOA and MCD share their writer and reader, told apart by a flag.
template <bool Mcd> NWriter* MakeAoaWriter(NZynObjectManager* manager, NIOBase*) {
    return new (std::nothrow) NWriterAoa(manager, Mcd);
}

template <bool Mcd> NReader* MakeAoaReader(NZynObjectManager* manager, NIOBase*) {
    return new (std::nothrow) NReaderAoa(manager, Mcd);
}

} // namespace

void RegisterMotionFormats() {
    SetWriterConstructor(BvhWriterIndex, &MakeWriter<NWriterBvh>);
    SetReaderConstructor(BvhReaderIndex, &MakeReader<NReaderBvh>);
    SetWriterConstructor(HtrWriterIndex, &MakeWriter<NWriterHtr>);
    SetReaderConstructor(HtrReaderIndex, &MakeReader<NReaderHtr>);
    SetWriterConstructor(AsfWriterIndex, &MakeWriter<NWriterAsf>);
    SetWriterConstructor(AmcWriterIndex, &MakeWriter<NWriterAmc>);
    SetReaderConstructor(AsfReaderIndex, &MakeReader<NReaderAsf>);
    SetReaderConstructor(AmcReaderIndex, &MakeReader<NReaderAmc>);
    SetWriterConstructor(TrcWriterIndex, &MakeWriter<NWriterTrc>);
    SetReaderConstructor(TrcReaderIndex, &MakeReader<NReaderTrc>);
    SetWriterConstructor(AoaWriterIndex, &MakeAoaWriter<false>);
    SetWriterConstructor(McdWriterIndex, &MakeAoaWriter<true>);
    SetReaderConstructor(AoaReaderIndex, &MakeAoaReader<false>);
    SetReaderConstructor(McdReaderIndex, &MakeAoaReader<true>);
    SetWriterConstructor(C3dWriterIndex, &MakeWriter<NWriterC3d>);
    SetReaderConstructor(C3dReaderIndex, &MakeReader<NReaderC3d>);
    SetWriterConstructor(VpmWriterIndex, &MakeWriter<NWriterVpm>);
    SetWriterConstructor(MovWriterIndex, &MakeWriter<NWriterMov>);
    SetWriterConstructor(BrdWriterIndex, &MakeWriter<NWriterBrd>);
    SetReaderConstructor(VpmReaderIndex, &MakeReader<NReaderVpm>);
    SetReaderConstructor(MovReaderIndex, &MakeReader<NReaderMov>);
    SetReaderConstructor(BrdReaderIndex, &MakeReader<NReaderBrd>);
}

} // namespace zyn
