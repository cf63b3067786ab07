// The OBJ/MTL writer: node preparation (triangulation, material survey), the depth-first walk, the mesh
// statements with numbers running across meshes, the material entries and the texture copies.
#include "formats/geometry/objwriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "attributes/layer.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "attributes/texture.h"
#include "formats/geometry/deform.h"
#include "formats/geometry/objformat.h"
#include "formats/geometry/sidescene.h"
#include "formats/geometry/streamoptionsbase.h"
#include "foundation/directory.h"
#include "foundation/filelock.h"
#include "foundation/memoryrefusal.h"
#include "foundation/paths.h"
#include "foundation/stopsignals.h"
#include "scene/nameclash.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/objectname.h"
#include "scene/scene.h"

namespace zyn {

namespace {

// A material's name without its kind prefix, its first blank replaced by "_".
NString EntryName(NZynMaterial* material) {
    NString name(material->GetNameWithoutPrefix());
    const int blank = name.Find(' ', 0);
    if (blank >= 0) {
        name.Buffer()[blank] = '_';
    }
    return name;
}

// The position of the last folder separator ("/" or "\"), or -1.
int LastSeparator(const NString& path) {
    for (int i = path.GetLen() - 1; i >= 0; --i) {
        if (path.Buffer()[i] == '/' || path.Buffer()[i] == '\\') {
            return i;
        }
    }
    return -1;
}

// The element of an index array at i, or -1 when the array does not reach it.
int IndexAt(const int* indices, int count, int i) {
    return indices != nullptr && i >= 0 && i < count ? indices[i] : -1;
}

// The folders above the file's path that do not exist, deepest first; false when memory refused the full
// path (noted), which would hide them.
bool MissingFolders(const NString& path, std::vector<std::string>& missing) {
    const NString full = GetFullPath(path);
    if (!full.IsValid()) {
        return false;
    }
    std::string folder = full.Buffer();
    for (size_t cut = folder.rfind('/'); cut != std::string::npos && cut > 0; cut = folder.rfind('/')) {
        folder.resize(cut);
        struct stat info;
        if (lstat(folder.c_str(), &info) == 0 || errno != ENOENT) {
            break;
        }
        missing.push_back(folder);
    }
    return true;
}

// The name of the pair's lock file in the OBJ file's folder: "." + the library's name + ".lock", the name cut
// so that the whole stays within a name's limit.
NString PairLockName(const NString& materialPath) {
    constexpr int longest = 255 - 6;
    const NString name = materialPath.Mid(LastSeparator(materialPath) + 1);
    return NString(".") + name.Left(std::min(name.GetLen(), longest)) + ".lock";
}

// Whether the file of that name in the folder holds the same bytes as the source file.
bool SameContent(const char* source, int folder, const char* name) {
    const int in = OpenRegularFileForReading(source);
    const int there = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    bool same = in >= 0 && there >= 0;
    std::vector<char> left(same ? 1 << 16 : 0);
    std::vector<char> right(left.size());
    while (same) {
        std::size_t got = 0;
        const ssize_t n = read(in, left.data(), left.size());
        if (n < 0) {
            same = false;
            break;
        }
        got = static_cast<std::size_t>(n);
        std::size_t matched = 0;
        while (same && matched < got) {
            const ssize_t m = read(there, right.data() + matched, got - matched);
            same = m > 0;
            matched += m > 0 ? static_cast<std::size_t>(m) : 0;
        }
        if (!same || std::memcmp(left.data(), right.data(), got) != 0) {
            same = false;
            break;
        }
        if (got == 0) {
            char extra = 0;
            same = read(there, &extra, 1) == 0;
            break;
        }
    }
    for (const int descriptor : {in, there}) {
        if (descriptor >= 0) {
            close(descriptor);
        }
    }
    return same;
}

// The placement of the OBJ file, its library and the texture copies as one step. Another export of the pair
// waits for it: an exclusive flock on the pair's lock file, made beside them owner-only, so that only an
// export that may make files in the folder takes it (flock is advisory: other programs do not wait for it,
// and a user who may only read the folder can neither make nor open it). It is taken within the bounded wait
// after every file is prepared, so that its holder waits for nothing else. The stop signals are held back
// in the exporting thread until every file is placed or every one put back.
class PairStep {
public:
    // 0, ETIMEDOUT when another export kept the lock, or the errno value of the failed lock. A folder that
    // takes no new file from this user (where the files are written in place) is not locked: the signals
    // are still held back.
    PairStep() = default;
    PairStep(const PairStep&) = delete;
    PairStep& operator=(const PairStep&) = delete;
    ~PairStep() { End(); }

    int Begin(int folder, const NString& lockName) {
        // Its own descriptor of the folder: the lock file goes when the step ends, whatever the writer
        // closed.
        lockFolder = fcntl(folder, F_DUPFD_CLOEXEC, 0);
        if (lockFolder < 0) {
            return errno;
        }
        lock.emplace(lockFolder, lockName);
        const int failure = lock->Acquire();
        if (failure != 0 && failure != EACCES && failure != EPERM && failure != EROFS) {
            End();
            return failure;
        }
        signals.Hold();
        return 0;
    }
    void End() {
        lock.reset();
        if (lockFolder >= 0) {
            close(lockFolder);
            lockFolder = -1;
        }
        signals.Release();
    }

private:
    int lockFolder = -1;
    std::optional<NFileLock> lock;
    NStopSignalGuard signals{false};
};

} // namespace

NWriterObj::NWriterObj(NZynObjectManager* manager)
    : NWriter(manager), uniquifier(new (std::nothrow) NNumberedNameUniquifier()) {}

NWriterObj::~NWriterObj() {
    if (obj.IsOpen() || mtl.IsOpen()) {
        Close();
    }
    DropOutputs();
    CloseFolder();
}

NWriter* NWriterObj::Construct(NZynObjectManager* manager, NIOBase*) {
    NWriterObj* writer = new (std::nothrow) NWriterObj(manager);
    if (writer != nullptr && !writer->uniquifier) {
        delete writer;
        return nullptr;
    }
    return writer;
}

bool NWriterObj::Open(const char* fileName) {
    if (obj.IsOpen() || mtl.IsOpen()) {
        Close();
    }
    CloseFolder();
    SetWriteOutcome(WriteOutcome::None);
    const NString path(fileName != nullptr ? fileName : "");
    // Memory refused: code 5 naming memory, the refusal noted for a caller that counts them.
    const auto refuseForMemory = [this] {
        NoteMemoryRefusal();
        SetOpenFailure(ErrorUnidentified, nullptr, NString());
        SetMemoryShortFailure(GetError(), ErrorUnidentified, [this] { return ExportText(); });
        return false;
    };
    // Each folder to make, as the folder above it and its name there; room to hold each is taken before any
    // is made, so that memory refused leaves no folder made that is not held.
    std::vector<std::pair<std::string, std::string>> missing;
    try {
        std::vector<std::string> folders;
        if (!path.IsEmpty() && !MissingFolders(path, folders)) {
            return refuseForMemory();
        }
        missing.reserve(folders.size());
        for (const std::string& folderMade : folders) {
            const std::size_t cut = folderMade.rfind('/');
            missing.emplace_back(cut == 0 ? std::string("/") : folderMade.substr(0, cut),
                                 folderMade.substr(cut + 1));
        }
        madeFolders.reserve(madeFolders.size() + missing.size());
    } catch (const std::bad_alloc&) {
        return refuseForMemory();
    }
    errno = 0;
    const bool made = !path.IsEmpty() && MakeDirectoryPath(path);
    // The system's reason for a folder that could not be made, taken before the made ones are held.
    const int failure = made ? 0 : errno;
    // Each folder made is held by the folder above it, so that it is removed there, where it was made.
    for (auto& [above, name] : missing) {
        const int parent = open(above.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (parent >= 0) {
            madeFolders.push_back(MadeFolder{parent, std::move(name)});
        }
    }
    if (!made) {
        RemoveMadeFolders();
        if (failure == ENOMEM) {
            return refuseForMemory();
        }
        // No file was begun: an earlier open's reason is not this one's.
        NString reason;
        if (!path.IsEmpty()) {
            reason = NString("Unable to create file ") + path + ": its folder cannot be made";
            if (failure != 0) {
                reason += NString(": ") + std::strerror(failure);
            }
        }
        SetOpenFailure(ErrorFileNotOpened, nullptr, reason);
        return false;
    }
    const std::uint64_t refusals = MemoryRefusalCount();
    if (!obj.Open(path.Buffer())) {
        RemoveMadeFolders();
        if (MemoryRefusalCount() != refusals || obj.GetReplacement().GetErrorNumber() == ENOMEM) {
            return refuseForMemory();
        }
        SetOpenFailure(ErrorFileNotOpened, &obj.GetReplacement(), NString());
        return false;
    }
    folder = fcntl(obj.GetReplacement().GetFolderDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (folder < 0) {
        const int failure = errno;
        obj.Discard();
        RemoveMadeFolders();
        SetOpenFailure(ErrorFileNotOpened, nullptr,
                       NString("Unable to create file ") + path + ": " + std::strerror(failure));
        return false;
    }
    objPath = path;
    SetOpened(path.Buffer(), &obj.GetReplacement());
    return true;
}

bool NWriterObj::RestartOutput() {
    if (!obj.IsOpen()) {
        return true;
    }
    const NString path = objPath;
    // The folders made at Open stay: the file begins again in the folder Open resolved.
    std::vector<MadeFolder> made = std::move(madeFolders);
    madeFolders.clear();
    const int kept = folder;
    folder = -1;
    Discard();
    madeFolders = std::move(made);
    folder = kept;
    ClearStatusText();
    if (!obj.Open(path.Buffer(), folder)) {
        RemoveMadeFolders();
        CloseFolder();
        SetOpenFailure(ErrorFileNotOpened, &obj.GetReplacement(), NString());
        return false;
    }
    objPath = path;
    SetPlaced(&obj.GetReplacement());
    return true;
}

bool NWriterObj::Close() {
    if (!obj.IsOpen()) {
        CloseMaterialFile();
        DropOutputs();
        return RefuseNotOpened();
    }
    const NString materialPath = MaterialFilePath(objPath);
    // Every failure of the step: the outputs dropped (the old files stay) and the failure answered, naming
    // the files either output left beside its target.
    const auto refuse = [this](int number, const NString& text) {
        Discard();
        SetCloseFailure(number, text);
        NameLeftBehind(&mtl.GetReplacement());
        NameLeftBehind(&obj.GetReplacement());
        return false;
    };
    const auto refuseFor = [&](NSideTextOutput& output) {
        const NString failure = output.GetFailureText();
        return refuse(output.GetReplacement().GetErrorNumber(),
                      &output == &mtl && failure.IsEmpty() ? NString("Unable to write file ") + materialPath
                                                           : failure);
    };
    if (!TakeWrittenOutput()) {
        Discard();
        return false;
    }
    // The texture copies, the library and the OBJ file, in the order they are placed: the OBJ file last.
    std::vector<NSideTextOutput*> outputs;
    try {
        outputs.reserve(textures.size() + 2);
        for (const std::unique_ptr<NSideTextOutput>& texture : textures) {
            outputs.push_back(texture.get());
        }
        outputs.push_back(&mtl);
        outputs.push_back(&obj);
    } catch (const std::bad_alloc&) {
        // Nothing was placed: the outputs go and the old files stay.
        return refuse(ENOMEM, NString());
    }
    // Every file is written out, flushed to the device, checked again, locked, its old content copied and
    // room reserved before any takes its place; each placed is put back when a later one then fails: the
    // files stay one export's, all old or all new.
    for (NSideTextOutput* output : outputs) {
        if (!output->Prepare()) {
            return refuseFor(*output);
        }
    }
    PairStep step;
    const int pairLock = step.Begin(folder, PairLockName(materialPath));
    if (pairLock != 0) {
        return refuse(pairLock,
                      NString("Can't overwrite ") + objPath +
                          (pairLock == ETIMEDOUT
                               ? NString(": another export of it kept its lock file ") +
                                     PairLockName(materialPath) + "; it was left as it was"
                               : NString(": its lock file could not be made: ") + std::strerror(pairLock)));
    }
    // Another export of the pair may have placed its files while this one waited for the lock: no file is
    // written over one that took its name since it was prepared.
    for (NSideTextOutput* output : outputs) {
        if (!output->StillNamed()) {
            return refuseFor(*output);
        }
    }
    objPath.Empty();
    // Each keeps its old file until all are placed: a kill meanwhile leaves the old OBJ file's copy beside
    // it too, so that the copies left tell what to restore.
    for (std::size_t placed = 0; placed < outputs.size(); ++placed) {
        if (!outputs[placed]->Place(true)) {
            NSideTextOutput& failed = *outputs[placed];
            NString failure = failed.GetFailureText();
            if (&failed == &mtl && failure.IsEmpty()) {
                failure = NString("Unable to write file ") + materialPath;
            }
            while (placed-- > 0) {
                if (!outputs[placed]->PutBack()) {
                    failure += NString("; ") + outputs[placed]->GetFailureText();
                }
            }
            return refuse(failed.GetReplacement().GetErrorNumber(), failure);
        }
    }
    // The library's old copy goes before the OBJ file's: an OBJ file's copy left alone means both are new.
    for (NSideTextOutput* output : outputs) {
        output->Settle();
    }
    step.End();
    SetPlaced(&obj.GetReplacement());
    // What the library's and the copies' placement told (a folder flush that failed, a file left that could
    // not be removed) is told with the OBJ file's.
    NString told;
    for (const NSideTextOutput* output : outputs) {
        if (output == &obj) {
            continue;
        }
        const NString& notice = output->GetReplacement().GetNotice();
        const NString added = output == &mtl ? notice.Mid(std::min(mtlNoticeBegun, notice.GetLen())) : notice;
        if (!added.IsEmpty()) {
            told += added + "\n";
        }
    }
    AppendStatusText(told);
    CloseMaterialFile();
    textures.clear();
    for (const MadeFolder& made : madeFolders) {
        close(made.parent);
    }
    madeFolders.clear();
    CloseFolder();
    return true;
}

bool NWriterObj::Discard() {
    SetWriteOutcome(WriteOutcome::None);
    entries.clear();
    entryIndex.clear();
    mtlName.Empty();
    mtl.Discard();
    obj.Discard();
    // A failure names the files either output left beside its target.
    NameLeftBehind(&mtl.GetReplacement());
    NameLeftBehind(&obj.GetReplacement());
    DropOutputs();
    objPath.Empty();
    RemoveMadeFolders();
    CloseFolder();
    return true;
}

void NWriterObj::DropOutputs() {
    for (const std::unique_ptr<NSideTextOutput>& texture : textures) {
        texture->Discard();
        NameLeftBehind(&texture->GetReplacement());
    }
    textures.clear();
}

void NWriterObj::CloseFolder() {
    if (folder >= 0) {
        close(folder);
        folder = -1;
    }
}

void NWriterObj::RemoveMadeFolders() {
    for (const MadeFolder& made : madeFolders) {
        unlinkat(made.parent, made.name.c_str(), AT_REMOVEDIR);
        close(made.parent);
    }
    madeFolders.clear();
}

bool NWriterObj::IsOpen() {
    return obj.IsOpen();
}

NStreamOptions* NWriterObj::CreateStreamOptions() {
    return NStreamOptionsObj::Create();
}

NString NWriterObj::MaterialFilePath(const NString& objPath) {
    const int separator = LastSeparator(objPath);
    const NString folder = objPath.Left(separator + 1);
    NString name = objPath.Mid(separator + 1).Lower();
    const int dot = name.ReverseFind('.');
    if (dot >= 0) {
        name = name.Left(dot);
    }
    NString path = folder + name + ObjFormat::MtlExtension;
    // An OBJ file named like its material file keeps its own name: the material file gets another.
    if (path == objPath) {
        path += ObjFormat::MtlExtension;
    }
    return path;
}

bool NWriterObj::WriteScene(NZynScene* scene, NStreamOptions* options) {
    if (options == nullptr || !options->Is(NStreamOptionsObj::ClassIndex())) {
        GetError().SetLastErrorID(ErrorOptionsNotSet);
        return false;
    }
    const auto* objOptions = static_cast<NStreamOptionsObj*>(options);
    forceTriangulation = objOptions->IsOptionOn(NStreamOptionsBase::OptionForceTriangulation);
    evaluateDeformations = objOptions->IsOptionOn(NStreamOptionsBase::OptionEvaluateDeformations);
    NZynNode* root = scene != nullptr ? scene->GetRootNode() : nullptr;
    messages.clear();
    // Each write numbers its vertices and names its material entries afresh: a writer used before, or an
    // earlier Write since Open, leaves nothing in this one.
    hasMaterials = false;
    nextVertex = 1;
    nextUV = 1;
    nextNormal = 1;
    entries.clear();
    entryIndex.clear();
    uniquifier->Clear();
    // The copies made for the write go with it, whichever way it ends.
    struct DropCopies {
        std::vector<NWrittenMesh>& meshes;
        ~DropCopies() { meshes.clear(); }
    } dropCopies{written};
    if (!PrepareNodes(root)) {
        return false;
    }
    if (!CheckNames()) {
        return false;
    }
    obj.Text(ObjFormat::ObjHeader);
    if (hasMaterials) {
        if (!OpenMaterialFile()) {
            SetFailure(ErrorFileNotCreated, mtl.GetFailureText());
            SetStatusText(mtl.GetFailureText());
            return false;
        }
        // The library's own notice (written in place without a copy of its old content) is told too.
        if (!mtl.GetReplacement().GetNotice().IsEmpty()) {
            messages += mtl.GetReplacement().GetNotice().Buffer();
            messages += "\n";
        }
        obj.Text(ObjFormat::MaterialLibrary);
        obj.Char(' ');
        obj.Name(mtlName.Buffer());
        obj.Text("\n\n");
        // Its entry name, like every other, is made unique when the entry is made.
        defaultMaterial = GetObjectManager()->CreateMaterial(ObjFormat::DefaultMaterialName);
    }
    const bool nodesWritten = WriteNodes();
    if (defaultMaterial != nullptr) {
        GetObjectManager()->DestroyMaterial(defaultMaterial);
        defaultMaterial = nullptr;
    }
    if (!nodesWritten) {
        // The status text names the value that was refused.
        return false;
    }
    SetStatusText(messages.c_str());
    // Both files are put in place at Close, the material library first. A failed write says the system's
    // reason (no room, a file too large, a device error), naming its file.
    for (const NSideTextOutput* output : {&obj, &mtl}) {
        if (output->Failed()) {
            SetCloseFailure(output->GetReplacement().GetErrorNumber(), output->GetFailureText());
            return false;
        }
    }
    return true;
}

bool NWriterObj::PrepareNodes(NZynNode* root) {
    if (root == nullptr) {
        return false;
    }
    written.clear();
    if (!CollectWrittenMeshes(GetObjectManager(), root, forceTriangulation, written)) {
        throw std::bad_alloc();
    }
    for (const NWrittenMesh& mesh : written) {
        NoteMaterials(mesh.GetNode(), mesh.Get());
    }
    return true;
}

void NWriterObj::NoteMaterials(NZynNode* node, NZynMesh* mesh) {
    if (mesh != nullptr && (mesh->GetMaterialCount(0) > 0 || mesh->GetTextureCount(0) > 0)) {
        hasMaterials = true;
    }
    // A material no face uses does not come back from an OBJ file.
    messages += UnmappedMaterialsNote(node, mesh).Buffer();
}

bool NWriterObj::OpenMaterialFile() {
    const NString path = MaterialFilePath(objPath);
    mtlName = ExtractFileName(path, true);
    if (!mtl.Open(path.Buffer(), folder)) {
        return false;
    }
    mtlNoticeBegun = mtl.GetReplacement().GetNotice().GetLen();
    mtl.Text(ObjFormat::MtlHeader);
    return true;
}

bool NWriterObj::CloseMaterialFile() {
    entries.clear();
    entryIndex.clear();
    const bool closed = mtl.Close();
    mtlName.Empty();
    return closed;
}

bool NWriterObj::CheckNames() {
    // A name is one word of its line: a blank or a tab would split it, a line end would end the statement.
    // A material's first blank is written as "_", which the status text tells; any further one is refused.
    std::unordered_set<NZynMaterial*> told;
    for (const NWrittenMesh& meshWritten : written) {
        NZynNode* node = meshWritten.GetNode();
        NZynMesh* mesh = meshWritten.Get();
        if (mesh == nullptr) {
            continue;
        }
        const NString nodeName = node->GetNameWithoutPrefix();
        if (!CheckWritableName(nodeName.Buffer(), ObjFormat::NameSeparators, 0)) {
            return false;
        }
        const NString owner = NString("node \"") + nodeName + "\"'s ";
        for (int i = 0; i < mesh->GetMaterialCount(0); ++i) {
            if (NZynMaterial* material = mesh->GetMaterial(i, 0)) {
                const NString entry = EntryName(material);
                if (!CheckWritableName(entry.Buffer(), ObjFormat::NameSeparators, 0,
                                       (owner + "material").Buffer())) {
                    return false;
                }
                const NString own(material->GetNameWithoutPrefix());
                if (own != entry && told.insert(material).second) {
                    messages += "Material \"";
                    messages += own.Buffer();
                    messages += "\" is written as \"";
                    messages += entry.Buffer();
                    messages += "\": a name in an OBJ file holds no blank.\n";
                }
                const NZynColor colors[] = {material->GetAmbient(), material->GetDiffuse(),
                                            material->GetSpecular()};
                const char* const channels[] = {ObjFormat::Ambient, ObjFormat::Diffuse, ObjFormat::Specular};
                const NString where = nodeName + "\", material \"" + entry;
                for (int c = 0; c < 3; ++c) {
                    for (int k = 0; k < 3; ++k) {
                        if (!CheckWritableValue(colors[c][k], where.Buffer(), channels[c])) {
                            return false;
                        }
                    }
                }
                if (!CheckWritableValue(material->GetShininess(), where.Buffer(),
                                        ObjFormat::SpecularExponent) ||
                    !CheckWritableValue(material->GetOpacity(), where.Buffer(), ObjFormat::Dissolve)) {
                    return false;
                }
            }
        }
        for (int i = 0; i < mesh->GetTextureCount(0); ++i) {
            NZynTexture* texture = mesh->GetTexture(i, 0);
            const NString file =
                texture != nullptr ? ExtractFileName(NString(texture->GetFileName()), true) : NString();
            // The file name is the rest of its line: blanks are kept, a line end is not.
            if (!file.IsEmpty() &&
                !CheckWritableName(file.Buffer(), nullptr, 0, (owner + "texture file").Buffer())) {
                return false;
            }
        }
    }
    return true;
}

bool NWriterObj::WriteNodes() {
    for (const NWrittenMesh& mesh : written) {
        if (mesh.Get() != nullptr && !WriteMesh(mesh)) {
            return false;
        }
    }
    return true;
}

void NWriterObj::UseMaterial(NZynMaterial* material, NZynTexture* texture) {
    const NString name =
        material == defaultMaterial ? NString(material->GetNameWithoutPrefix()) : EntryName(material);
    const MaterialEntry& entry = FindMaterialEntry(material, texture, name);
    obj.Text(ObjFormat::UseMaterial);
    obj.Char(' ');
    obj.Name(entry.name.Buffer());
    obj.Char('\n');
}

bool NWriterObj::WriteMesh(const NWrittenMesh& written) {
    NZynNode* node = written.GetNode();
    NZynMesh* mesh = written.Get();
    const int pointCount = mesh->GetControlPointsCount();
    NZynVector4* points = mesh->GetControlPoints();
    NZynVector4* normals = mesh->GetNormals();
    if (normals != nullptr && mesh->GetNormalsCount() < pointCount) {
        normals = nullptr;
    }
    const NZynVector2* uvs = mesh->GetTextureUV();
    const int uvCount = uvs != nullptr ? mesh->GetTextureUVCount() : 0;
    const bool hasUVs = uvCount > 0;
    const int polygonCount = mesh->GetPolygonCount();
    const int materialCount = mesh->GetMaterialCount(0);
    const int textureCount = mesh->GetTextureCount(0);
    const int materialMapping = mesh->GetMaterialMappingMode();
    const int textureMapping = mesh->GetTextureMappingMode();
    const int uvMapping = mesh->GetTextureUVMappingMode();
    NZynLayer* layer0 = mesh->GetLayer(0);
    const int* materialIndices = mesh->GetMaterialIndices();
    const int materialIndexCount = layer0 != nullptr && layer0->GetMaterials() != nullptr
                                       ? layer0->GetMaterials()->GetIndexArray().GetCount()
                                       : 0;
    const int* textureIndices = mesh->GetTextureIndices();
    const int textureIndexCount = layer0 != nullptr && layer0->GetTextures() != nullptr
                                      ? layer0->GetTextures()->GetIndexArray().GetCount()
                                      : 0;
    const std::int64_t vertexBase = nextVertex;
    const std::int64_t uvBase = nextUV;
    const std::int64_t normalBase = nextNormal;

    const NZynMatrix m = NodeGlobalMatrix(node);
    const NZynMatrix n = m.Inverse().Transpose();

    const NString nodeName = node->GetNameWithoutPrefix();
    obj.Text(ObjFormat::Group);
    obj.Char(' ');
    obj.Name(nodeName.Buffer());
    obj.Char('\n');

    // Deformed points and normals are written from copies: the mesh keeps its own.
    std::vector<NZynVector4> deformedPoints;
    std::vector<NZynVector4> deformedNormals;
    if (evaluateDeformations && (mesh->GetShapeCount() > 0 || mesh->GetClusterCount() > 0) &&
        points != nullptr) {
        deformedPoints.assign(points, points + pointCount);
        points = deformedPoints.data();
        // The normals are deformed as tips (point plus normal) and taken back as differences.
        std::vector<NZynVector4> tips;
        if (normals != nullptr) {
            deformedNormals.assign(normals, normals + pointCount);
            normals = deformedNormals.data();
            tips.resize(static_cast<std::size_t>(pointCount));
            for (int i = 0; i < pointCount; ++i) {
                tips[i] = points[i] + normals[i];
            }
        }
        if (mesh->GetShapeCount() > 0) {
            DeformByShapes(*mesh, points, written.GetSource());
            if (normals != nullptr) {
                DeformByShapes(*mesh, tips.data(), written.GetSource());
            }
        }
        if (mesh->GetClusterCount() > 0) {
            DeformByClusters(m, *mesh, points);
            if (normals != nullptr) {
                DeformByClusters(m, *mesh, tips.data());
            }
        }
        if (normals != nullptr) {
            for (int i = 0; i < pointCount; ++i) {
                normals[i] = tips[i] - points[i];
            }
        }
    }

    // Without a transform the points are written as they are (a -0.0 stays -0.0).
    const bool identity = IsExactIdentity(m);
    for (int i = 0; i < pointCount; ++i) {
        const NZynVector4 p = identity ? points[i] : m.MultT(points[i]);
        if (!CheckWritableValue(p[0], nodeName.Buffer(), "vertex x") ||
            !CheckWritableValue(p[1], nodeName.Buffer(), "vertex y") ||
            !CheckWritableValue(p[2], nodeName.Buffer(), "vertex z")) {
            return false;
        }
        obj.Text("v ");
        obj.Real(p[0]);
        obj.Char(' ');
        obj.Real(p[1]);
        obj.Char(' ');
        obj.Real(p[2]);
        obj.Char('\n');
    }
    nextVertex += pointCount;

    auto writeUV = [this, &nodeName](const NZynVector2& uv, bool swap) {
        if (!CheckWritableValue(uv[0], nodeName.Buffer(), "texture u") ||
            !CheckWritableValue(uv[1], nodeName.Buffer(), "texture v")) {
            return false;
        }
        obj.Text("vt ");
        obj.Real(swap ? uv[1] : uv[0]);
        obj.Char(' ');
        obj.Real(swap ? uv[0] : uv[1]);
        obj.Char('\n');
        ++nextUV;
        return true;
    };
    // The UV index of a corner in the mesh's UV array (0 where the mesh gives none).
    auto cornerUV = [&](int polygon, int position) {
        int index = 0;
        if (uvMapping == MeshMappingByControlPoint) {
            index = mesh->GetPolygonVertex(polygon, position);
        } else if (uvMapping == MeshMappingByPolygonVertex) {
            index = mesh->GetTextureUVIndex(polygon, position);
        }
        return index >= 0 && index < uvCount ? index : 0;
    };
    const bool uvsByPolygon = hasUVs && textureCount > 0 && textureMapping == MeshMappingByPolygon;
    if (hasUVs) {
        if (uvsByPolygon) {
            for (int p = 0; p < polygonCount; ++p) {
                NZynTexture* texture = mesh->GetTexture(IndexAt(textureIndices, textureIndexCount, p), 0);
                const bool swap = texture != nullptr && texture->GetSwapUV();
                for (int k = 0; k < mesh->GetPolygonSize(p); ++k) {
                    if (!writeUV(uvs[cornerUV(p, k)], swap)) {
                        return false;
                    }
                }
            }
        } else {
            NZynTexture* last = textureCount > 0 ? mesh->GetTexture(textureCount - 1, 0) : nullptr;
            const bool swap = last != nullptr && last->GetSwapUV();
            for (int i = 0; i < uvCount; ++i) {
                if (!writeUV(uvs[i], swap)) {
                    return false;
                }
            }
        }
    }

    if (normals != nullptr) {
        for (int i = 0; i < pointCount; ++i) {
            NZynVector4 v = n.MultT(normals[i]);
            v.Normalize();
            if (!CheckWritableValue(v[0], nodeName.Buffer(), "normal x") ||
                !CheckWritableValue(v[1], nodeName.Buffer(), "normal y") ||
                !CheckWritableValue(v[2], nodeName.Buffer(), "normal z")) {
                return false;
            }
            obj.Text("vn ");
            obj.Real(v[0]);
            obj.Char(' ');
            obj.Real(v[1]);
            obj.Char(' ');
            obj.Real(v[2]);
            obj.Char('\n');
        }
        nextNormal += pointCount;
    }

    const bool allSame = !((materialCount > 0 && materialMapping != MeshMappingAllSame) ||
                           (textureCount > 0 && textureMapping != MeshMappingAllSame));
    NZynMaterial* currentMaterial = nullptr;
    NZynTexture* currentTexture = nullptr;
    if ((materialCount > 0 || textureCount > 0) && allSame) {
        currentTexture = textureCount > 0 ? mesh->GetTexture(textureCount - 1, 0) : nullptr;
        currentMaterial = defaultMaterial;
        if (materialCount > 0) {
            // The material the mapping names for the whole mesh; materials without a mapping: the last.
            const int index = MaterialsWithoutMapping(mesh) ? materialCount - 1
                                                            : IndexAt(materialIndices, materialIndexCount, 0);
            if (index >= 0 && index < materialCount) {
                currentMaterial = mesh->GetMaterial(index, 0);
            }
        }
        if (currentMaterial != nullptr) {
            UseMaterial(currentMaterial, currentTexture);
        }
    } else if (hasMaterials && materialCount == 0 && textureCount == 0 && defaultMaterial != nullptr) {
        currentMaterial = defaultMaterial;
        UseMaterial(currentMaterial, nullptr);
    }

    std::int64_t runningUV = uvBase;
    for (int p = 0; p < polygonCount; ++p) {
        const int size = mesh->GetPolygonSize(p);
        if (!allSame) {
            NZynMaterial* material = defaultMaterial;
            if (materialCount > 0) {
                int index = materialCount - 1;
                if (materialMapping == MeshMappingByPolygon) {
                    index = IndexAt(materialIndices, materialIndexCount, p);
                } else if (materialMapping == MeshMappingByControlPoint) {
                    index = IndexAt(materialIndices, materialIndexCount, mesh->GetPolygonVertex(p, 0));
                }
                material =
                    index >= 0 && index < materialCount ? mesh->GetMaterial(index, 0) : defaultMaterial;
            }
            NZynTexture* texture = nullptr;
            if (textureCount > 0) {
                const int index = textureMapping == MeshMappingByPolygon
                                      ? IndexAt(textureIndices, textureIndexCount, p)
                                      : textureCount - 1;
                texture = index >= 0 && index < textureCount ? mesh->GetTexture(index, 0) : nullptr;
            }
            if (material != currentMaterial || texture != currentTexture) {
                currentMaterial = material;
                currentTexture = texture;
                if (material != nullptr) {
                    UseMaterial(material, texture);
                }
            }
        }
        obj.Char('f');
        for (int k = 0; k < size; ++k) {
            const int vertex = mesh->GetPolygonVertex(p, k);
            obj.Char(' ');
            obj.Integer(vertexBase + vertex);
            if (hasUVs || normals != nullptr) {
                obj.Char('/');
            }
            if (hasUVs) {
                if (uvsByPolygon) {
                    obj.Integer(runningUV++);
                } else {
                    obj.Integer(uvBase + cornerUV(p, k));
                }
            }
            if (normals != nullptr) {
                obj.Char('/');
                obj.Integer(normalBase + vertex);
            }
        }
        obj.Char('\n');
    }
    return true;
}

const NWriterObj::MaterialEntry& NWriterObj::FindMaterialEntry(NZynMaterial* material, NZynTexture* texture,
                                                               const NString& name) {
    const auto key = std::make_pair(material, texture);
    const auto found = entryIndex.find(key);
    if (found != entryIndex.end()) {
        return *entries[found->second];
    }
    NZynObjectName unique(name.Buffer());
    uniquifier->MakeUnique(unique);
    entries.push_back(
        std::make_unique<MaterialEntry>(MaterialEntry{material, texture, NString(unique.GetName())}));
    entryIndex.emplace(key, entries.size() - 1);
    WriteMaterial(*entries.back());
    return *entries.back();
}

void NWriterObj::WriteMaterial(const MaterialEntry& entry) {
    if (!mtl.IsOpen()) {
        return;
    }
    mtl.Text("\n");
    mtl.Text(ObjFormat::NewMaterial);
    mtl.Char(' ');
    mtl.Name(entry.name.Buffer());
    mtl.Char('\n');
    if (entry.texture != nullptr && entry.texture->GetTextureUse() == 0) {
        const NString source(entry.texture->GetFileName());
        CopyTextureFile(source);
        mtl.Text(ObjFormat::DiffuseMap);
        mtl.Char(' ');
        mtl.Name(ExtractFileName(source, true).Buffer());
        mtl.Char('\n');
    }
    const struct {
        const char* keyword;
        NZynColor color;
    } colors[] = {{ObjFormat::Ambient, entry.material->GetAmbient()},
                  {ObjFormat::Diffuse, entry.material->GetDiffuse()},
                  {ObjFormat::Specular, entry.material->GetSpecular()}};
    for (const auto& c : colors) {
        mtl.Text(c.keyword);
        for (int i = 0; i < 3; ++i) {
            mtl.Char(' ');
            mtl.Real(c.color[i]);
        }
        mtl.Char('\n');
    }
    mtl.Text(ObjFormat::Illumination);
    mtl.Char(' ');
    mtl.Integer(ObjFormat::IlluminationHighlight);
    mtl.Char('\n');
    mtl.Text(ObjFormat::SpecularExponent);
    mtl.Char(' ');
    mtl.Real(entry.material->GetShininess() * ObjFormat::ShininessScale);
    mtl.Char('\n');
    mtl.Text(ObjFormat::Dissolve);
    mtl.Char(' ');
    mtl.Real(entry.material->GetOpacity());
    mtl.Char('\n');
}

bool NWriterObj::CopyTextureFile(const NString& source) {
    const NString name = ExtractFileName(source, true);
    const NString target = CombinePath(ExtractFilePath(objPath), name);
    const auto tell = [this](const char* lead, const NString& path, const char* end = "\".\n") {
        messages += lead;
        messages += path.Buffer();
        messages += end;
        return false;
    };
    // A name part that is no plain file name would leave the folder of the OBJ file.
    if (name.IsEmpty() || name == "." || name == "..") {
        return tell("Unable to locate texture file \"", source);
    }
    for (const std::unique_ptr<NSideTextOutput>& texture : textures) {
        if (ExtractFileName(texture->GetReplacement().GetTarget(), true) == name) {
            return true;
        }
    }
    // An image of that name beside the OBJ file stays: the library names it, and one that is not the
    // texture's image is told.
    struct stat there;
    if (fstatat(folder, name.Buffer(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!SameContent(source.Buffer(), folder, name.Buffer())) {
            tell("Texture file \"", target, "\" was kept: it is not a copy of \"");
            tell("", source, "\", which the material library means.\n");
        }
        return true;
    }
    std::unique_ptr<NSideTextOutput> copy(new (std::nothrow) NSideTextOutput());
    // Begun as a replacement of no file, so that a pair that fails after it is placed removes it again.
    if (!copy || !copy->Open(target.Buffer(), folder)) {
        return tell("Error writing texture file \"", target);
    }
    switch (copy->Copy(source.Buffer())) {
    case NFileCopyResult::Copied:
        textures.push_back(std::move(copy));
        return true;
    case NFileCopyResult::SourceMissing:
        copy->Discard();
        return tell("Unable to locate texture file \"", source);
    case NFileCopyResult::TargetFailed:
        break;
    }
    copy->Discard();
    tell("Error writing texture file \"", target);
    if (!copy->GetReplacement().GetLeftBehind().IsEmpty()) {
        tell("", copy->GetReplacement().GetLeftBehind(), ".\n");
    }
    return false;
}

} // namespace zyn
