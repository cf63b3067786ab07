// A user's program: writes a small Zyn file through NZynFile, reads it back and compares every value.
#include <cstdio>
#include <cstring>

#include "fileformat/zynfile.h"
#include "foundation/nstring.h"
#include "foundation/version.h"

namespace {

bool Fail(const char* what, NZynFile& file) {
    std::fprintf(stderr, "consumer: %s failed: %s\n", what, file.GetLastErrorString());
    return false;
}

bool Write(const char* path, bool binary) {
    NZynFile file;
    if (!file.CreateExact(NString(path), binary, false, nullptr)) {
        return Fail("CreateExact", file);
    }
    file.FieldWriteBegin("Greeting");
    file.FieldWriteS("hello from a user's program");
    file.FieldWriteI(42);
    file.FieldWriteD(2.5);
    file.FieldWriteEnd();
    return file.Close() || Fail("Close after writing", file);
}

bool ReadBack(const char* path) {
    NZynFile file;
    if (!file.OpenExact(NString(path), true, true, nullptr)) {
        return Fail("OpenExact", file);
    }
    if (!file.FieldReadBegin("Greeting")) {
        return Fail("FieldReadBegin", file);
    }
    NString text = file.FieldReadS();
    int32_t number = file.FieldReadI();
    double value = file.FieldReadD();
    file.FieldReadEnd();
    if (std::strcmp(text.Buffer(), "hello from a user's program") != 0 || number != 42 || value != 2.5) {
        std::fprintf(stderr, "consumer: read back \"%s\", %d, %g\n", text.Buffer(), number, value);
        return false;
    }
    return file.Close() || Fail("Close after reading", file);
}

} // namespace

int main(int argc, char** argv) {
    const char* folder = argc > 1 ? argv[1] : ".";
    const bool encodings[] = {true, false};
    for (bool binary : encodings) {
        NString path(folder);
        path += binary ? "/consumer-binary.zyn" : "/consumer-ascii.zyn";
        if (!Write(path.Buffer(), binary) || !ReadBack(path.Buffer())) {
            return 1;
        }
    }
    std::printf("consumer: Zyn SDK %s wrote and read back a binary and an ASCII file\n", ZYN_VERSION_STRING);
    return 0;
}
