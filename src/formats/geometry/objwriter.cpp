// The OBJ/MTL writer: node preparation (triangulation, material survey), the depth-first walk, the mesh
// statements with numbers running across meshes, the material entries and the texture copies.
#include "formats/geometry/objwriter.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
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
#include "foundation/paths.h"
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

// The folders above the file's path that do not exist, deepest first.
std::vector<std::string> MissingFolders(const NString& path) {
    std::vector<std::string> missing;
    const NString full = GetFullPath(path);
    std::string folder = full.IsValid() ? full.Buffer() : "";
    for (size_t cut = folder.rfind('/'); cut != std::string::npos && cut > 0; cut = folder.rfind('/')) {
        folder.resize(cut);
        struct stat info;
        if (lstat(folder.c_str(), &info) == 0 || errno != ENOENT) {
            break;
        }
        missing.push_back(folder);
    }
    return missing;
}

// The placement of the OBJ file and its library as one step: the folder's exclusive lock (flock on the
// folder itself, so that no name is added to it), taken within the bounded wait after both files are
// prepared, so that its holder waits for nothing else; and the stop signals held back until both files are
// placed or both put back.
class PairStep {
public:
    PairStep() = default;
    PairStep(const PairStep&) = delete;
    PairStep& operator=(const PairStep&) = delete;
    ~PairStep() { End(); }

    // 0, ETIMEDOUT when another export kept the folder locked, or the errno value of the failed lock. A
    // folder that cannot be opened (no read permission) is not locked: the signals are still held back.
    int Begin(const NString& objPath) {
        const int separator = LastSeparator(objPath);
        const std::string folder = separator < 0    ? std::string(".")
                                   : separator == 0 ? std::string("/")
                                                    : std::string(objPath.Buffer(), separator);
        descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor >= 0) {
            const int locked = LockDescriptorWithin(descriptor, true);
            if (locked == ETIMEDOUT || (locked != 0 && locked != ENOLCK && locked != EOPNOTSUPP)) {
                close(descriptor);
                descriptor = -1;
                return locked;
            }
        }
        sigset_t stopping;
        sigemptyset(&stopping);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            sigaddset(&stopping, signal);
        }
        blocked = pthread_sigmask(SIG_BLOCK, &stopping, &previous) == 0;
        return 0;
    }
    void End() {
        if (descriptor >= 0) {
            close(descriptor);
            descriptor = -1;
        }
        if (blocked) {
            blocked = false;
            pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        }
    }

private:
    int descriptor = -1;
    bool blocked = false;
    sigset_t previous;
};

} // namespace

NWriterObj::NWriterObj(NZynObjectManager* manager)
    : NWriter(manager), uniquifier(new (std::nothrow) NNumberedNameUniquifier()) {}

NWriterObj::~NWriterObj() {
    if (obj.IsOpen() || mtl.IsOpen()) {
        Close();
    }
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
    SetWriteOutcome(WriteOutcome::None);
    const NString path(fileName != nullptr ? fileName : "");
    madeFolders = path.IsEmpty() ? std::vector<std::string>() : MissingFolders(path);
    errno = 0;
    if (path.IsEmpty() || !MakeDirectoryPath(path)) {
        // The system's reason for the folder that could not be made, taken before the made ones go.
        const int failure = errno;
        RemoveMadeFolders();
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
    if (!obj.Open(path.Buffer())) {
        RemoveMadeFolders();
        SetOpenFailure(ErrorFileNotOpened, &obj.GetReplacement(), NString());
        return false;
    }
    objPath = path;
    SetOpened(path.Buffer(), &obj.GetReplacement());
    return true;
}

bool NWriterObj::Close() {
    if (!obj.IsOpen()) {
        CloseMaterialFile();
        return RefuseNotOpened();
    }
    const NString materialPath = MaterialFilePath(objPath);
    // A failure names the files either output left beside its target.
    const auto nameLeftBehind = [this] {
        NameLeftBehind(&mtl.GetReplacement());
        NameLeftBehind(&obj.GetReplacement());
    };
    if (!TakeWrittenOutput()) {
        Discard();
        return false;
    }
    // Both files are written out, flushed to the device, checked again, locked, their old content copied and
    // room reserved before either takes its place; the library goes first and is put back when the OBJ file
    // then fails: the two stay a pair, both old or both new.
    for (NSideTextOutput* output : {&mtl, &obj}) {
        if (!output->Prepare()) {
            const NString failure = output->GetFailureText();
            const int number = output->GetReplacement().GetErrorNumber();
            Discard();
            SetCloseFailure(number, output == &obj || !failure.IsEmpty()
                                        ? failure
                                        : NString("Unable to write file ") + materialPath);
            nameLeftBehind();
            return false;
        }
    }
    // From the library's placement to the OBJ file's, the pair is one step: another export of the same pair
    // waits for it (the folder's lock), and Ctrl-C, a hang-up or SIGTERM takes effect only once both files
    // are new, or both old again.
    PairStep step;
    const int folderLock = step.Begin(objPath);
    if (folderLock != 0) {
        const NString path = objPath;
        Discard();
        SetCloseFailure(
            folderLock,
            NString("Can't overwrite ") + path +
                (folderLock == ETIMEDOUT
                     ? NString(": another export of it kept its folder locked; it was left as it was")
                     : NString(": its folder could not be locked: ") + std::strerror(folderLock)));
        nameLeftBehind();
        return false;
    }
    // Another export of the pair may have placed its files while this one waited for the folder: neither
    // file is written over one that took its name since it was prepared.
    for (NSideTextOutput* output : {&mtl, &obj}) {
        if (!output->StillNamed()) {
            const NString failure = output->GetFailureText();
            const int number = output->GetReplacement().GetErrorNumber();
            Discard();
            SetCloseFailure(number, failure);
            nameLeftBehind();
            return false;
        }
    }
    objPath.Empty();
    if (!mtl.Place(true)) {
        const NString failure = mtl.GetFailureText();
        const int number = mtl.GetReplacement().GetErrorNumber();
        Discard();
        SetCloseFailure(number,
                        failure.IsEmpty() ? NString("Unable to write file ") + materialPath : failure);
        nameLeftBehind();
        return false;
    }
    if (!obj.Place()) {
        NString failure = obj.GetFailureText();
        const int number = obj.GetReplacement().GetErrorNumber();
        if (!mtl.PutBack()) {
            failure += NString("; ") + mtl.GetFailureText();
        }
        Discard();
        SetCloseFailure(number, failure);
        nameLeftBehind();
        return false;
    }
    mtl.Settle();
    step.End();
    CloseMaterialFile();
    madeFolders.clear();
    SetPlaced(&obj.GetReplacement());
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
    objPath.Empty();
    RemoveMadeFolders();
    return true;
}

void NWriterObj::RemoveMadeFolders() {
    for (const std::string& folder : madeFolders) {
        rmdir(folder.c_str());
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
    written = CollectWrittenMeshes(GetObjectManager(), root, forceTriangulation);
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
    if (!mtl.Open(path.Buffer())) {
        return false;
    }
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
    const NString target = CombinePath(ExtractFilePath(objPath), ExtractFileName(source, true));
    if (FileExists(target)) {
        return true;
    }
    switch (CopyRegularFile(source.Buffer(), target.Buffer())) {
    case NFileCopyResult::Copied:
        return true;
    case NFileCopyResult::SourceMissing: {
        messages += "Unable to locate texture file \"";
        messages += source.Buffer();
        messages += "\".\n";
        return false;
    }
    case NFileCopyResult::TargetFailed:
        break;
    }
    messages += "Error writing texture file \"";
    messages += target.Buffer();
    messages += "\".\n";
    return false;
}

} // namespace zyn
