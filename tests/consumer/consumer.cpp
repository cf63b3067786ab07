// A user's program: writes a small Zyn file through zyn::NZynFile, reads it back and compares every value.
// It declares names of its own that the SDK also uses (NString, NFile, GetFullPath) in the global namespace,
// as a program or a second library may: the SDK's names live in namespace zyn and never meet them.
#include <cstdio>
#include <cstring>
#include <string>

#include <zyn/fileformat/zynfile.h>
#include <zyn/foundation/nstring.h>
#include <zyn/foundation/paths.h>
#include <zyn/foundation/version.h>

class NString {
public:
    explicit NString(const char* text) : text_(text) {}
    const char* Buffer() const { return text_.c_str(); }

private:
    std::string text_;
};

struct NFile {
    std::FILE* handle = nullptr;
};

std::string GetFullPath(const std::string& name) { return "user:" + name; }

namespace {

bool Fail(const char* what, zyn::NZynFile& file) {
    std::fprintf(stderr, "consumer: %s failed: %s\n", what, file.GetLastErrorString());
    return false;
}

bool Write(const char* path, bool binary) {
    zyn::NZynFile file;
    if (!file.CreateExact(zyn::NString(path), binary, false, nullptr)) {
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
    zyn::NZynFile file;
    if (!file.OpenExact(zyn::NString(path), true, true, nullptr)) {
        return Fail("OpenExact", file);
    }
    if (!file.FieldReadBegin("Greeting")) {
        return Fail("FieldReadBegin", file);
    }
    zyn::NString text = file.FieldReadS();
    int32_t number = file.FieldReadI();
    double value = file.FieldReadD();
    file.FieldReadEnd();
    if (std::strcmp(text.Buffer(), "hello from a user's program") != 0 || number != 42 || value != 2.5) {
        std::fprintf(stderr, "consumer: read back \"%s\", %d, %g\n", text.Buffer(), number, value);
        return false;
    }
    return file.Close() || Fail("Close after reading", file);
}

// The user's own names and the SDK's, side by side in one program.
bool NamesStayApart(const char* folder) {
    ::NString own("mine");
    NFile ownFile;
    if (std::strcmp(own.Buffer(), "mine") != 0 || ownFile.handle != nullptr ||
        GetFullPath("scene.zyn") != "user:scene.zyn") {
        std::fprintf(stderr, "consumer: the program's own names answered wrongly\n");
        return false;
    }
    zyn::NString relative("scene.zyn");
    zyn::NString full = zyn::GetFullPath(relative);
    if (full.GetLen() <= relative.GetLen() || std::strstr(full.Buffer(), "scene.zyn") == nullptr) {
        std::fprintf(stderr, "consumer: zyn::GetFullPath gave \"%s\" in %s\n", full.Buffer(), folder);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const char* folder = argc > 1 ? argv[1] : ".";
    const bool encodings[] = {true, false};
    for (bool binary : encodings) {
        zyn::NString path(folder);
        path += binary ? "/consumer-binary.zyn" : "/consumer-ascii.zyn";
        if (!Write(path.Buffer(), binary) || !ReadBack(path.Buffer())) {
            return 1;
        }
    }
    if (!NamesStayApart(folder)) {
        return 1;
    }
    std::printf("consumer: Zyn SDK %s wrote and read back a binary and an ASCII file beside names of its own\n",
                ZYN_VERSION_STRING);
    return 0;
}
