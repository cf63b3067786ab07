// The constructors of the text motion-capture writers and readers for the front ends' format tables.
#include "formats/motion/motionformats.h"

#include <new>

#include "formats/motion/bvhio.h"
#include "formats/motion/htrio.h"
#include "sceneio/scenebase.h"

namespace zyn {

namespace {

// Table rows of the formats.
constexpr int BvhWriterIndex = 5;
constexpr int BvhReaderIndex = 3;
constexpr int HtrWriterIndex = 6;
constexpr int HtrReaderIndex = 4;

template <class Writer> NWriter* MakeWriter(NZynObjectManager* manager, NIOBase*) {
    return new (std::nothrow) Writer(manager);
}

template <class Reader> NReader* MakeReader(NZynObjectManager* manager, NIOBase*) {
    return new (std::nothrow) Reader(manager);
}

} // namespace

void RegisterMotionFormats() {
    SetWriterConstructor(BvhWriterIndex, &MakeWriter<NWriterBvh>);
    SetReaderConstructor(BvhReaderIndex, &MakeReader<NReaderBvh>);
    SetWriterConstructor(HtrWriterIndex, &MakeWriter<NWriterHtr>);
    SetReaderConstructor(HtrReaderIndex, &MakeReader<NReaderHtr>);
}

} // namespace zyn
