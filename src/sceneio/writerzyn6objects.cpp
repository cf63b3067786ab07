// NWriterZyn6: the material, deformer, video and texture objects.
#include <algorithm>

#include "attributes/deformer.h"
#include "attributes/material.h"
#include "attributes/texture.h"
#include "attributes/video.h"
#include "foundation/matrix.h"
#include "scene/nodeproperties.h"
#include "scene/sceneregistry.h"
#include "sceneio/clustermatrix.h"
#include "sceneio/image.h"
#include "sceneio/mediasteps.h"
#include "sceneio/scenetokens.h"
#include "sceneio/writerzyn6.h"

namespace zyn {

using namespace ZynScene;

namespace {

// Whether the cluster's "SrcModelReference" has a source that is a node's property holder.
bool HasAssociateModel(NZynDeformer* deformer) {
    // The check answers false when the cluster has no property holder or the holder lacks the
    // property. Sources that belong to no node are passed over, so a connection by itself is not
    // enough; the first source that NodeOf resolves to a node settles the answer.
    NObject* holder = deformer->GetProperties();
    NProperty* reference = holder != nullptr ? holder->FindProperty(DeformerAssociateModelProperty) : nullptr;
    if (reference == nullptr) {
        return false;
    }
    for (int i = 0; i < reference->GetSourceCount(); ++i) {
        if (NZynNodeProperties::NodeOf(reference->GetSource(i)) != nullptr) {
            return true;
        }
    }
    return false;
}

} // namespace

// The matrix goes out as one field of 16 doubles, in the order in which NZynMatrix stores them.
// The name is a parameter because the cluster code writes several matrices through this one
// helper.
void NWriterZyn6::WriteMatrixField(const char* name, const NZynMatrix& matrix) {
    store->FieldWriteBegin(name);
    store->FieldWriteDoubles(static_cast<const double*>(matrix), 16);
    store->FieldWriteEnd();
}

// Objects go out by kind: materials, deformers, videos, then textures. A registry slot that holds
// null is skipped, so the number of objects written can be lower than the registry's count.
void NWriterZyn6::WriteSceneObjects(NZynScene* scene) {
    NZynSceneRegistry* registry = scene->GetSceneRegistry();
    for (int i = 0; i < registry->GetMaterialCount(); ++i) {
        if (NZynMaterial* material = registry->GetMaterial(i)) {
            WriteMaterial(material);
        }
    }
    // The count and the lookup take the same second argument, 0, so that the index range belongs
    // to the list being read.
    for (int i = 0; i < registry->GetDeformerCount(0); ++i) {
        if (NZynDeformer* deformer = registry->GetDeformer(i, 0)) {
            WriteDeformer(deformer);
        }
    }
    // Videos are handed over as a whole instead of one by one, because a single media preparation
    // serves the entire loop and is cleaned up after it.
    WriteVideos(scene);
    for (int i = 0; i < registry->GetTextureCount(); ++i) {
        if (NZynTexture* texture = registry->GetTexture(i)) {
            WriteTexture(texture);
        }
    }
}

void NWriterZyn6::WriteMaterial(NZynMaterial* material) {
    BeginObject(KindMaterial, material, material->GetTypeName().Buffer());
    WriteField(Version, MaterialVersion);
    // The lowered string is a temporary. It lives until the end of the full statement, so the
    // pointer from Buffer() stays valid during the WriteField call but must not be kept beyond it.
    WriteField(MaterialShadingModel, NString(material->GetShadingModel()).Lower().Buffer());
    WriteField(MultiLayer, static_cast<int32_t>(material->GetMultiLayer() ? 1 : 0));
    WriteProperties(material);
    EndObject();
}

void NWriterZyn6::WriteDeformer(NZynDeformer* deformer) {
    // The type name is held in a local because its buffer is used twice, for the object's header
    // and for the Type field.
    NString typeName = deformer->GetTypeName();
    BeginObject(KindDeformer, deformer, typeName.Buffer());
    WriteField(Version, DeformerVersion);
    WriteField(MultiLayer, static_cast<int32_t>(deformer->GetMultiLayer() ? 1 : 0));
    WriteField(Type, typeName.Buffer());
    WriteProperties(deformer);
    // The fields from here on depend on the kind of deformer. A skin adds only its accuracy, a
    // cluster adds its influences and matrices, and any other kind ends with the common fields
    // above.
    if (deformer->GetDeformerType() == NZynDeformer::DeformerSkin) {
        WriteField(DeformerAccuracy, deformer->GetLinkDeformAccuracy());
    } else if (deformer->GetDeformerType() == NZynDeformer::DeformerCluster) {
        int linkMode = deformer->GetLinkMode();
        // The mode field is written for additive and total1 clusters only. Any other link mode
        // leaves the field out altogether.
        if (linkMode == ClusterModeAdditive || linkMode == ClusterModeTotal1) {
            WriteField(DeformerMode, linkMode == ClusterModeAdditive ? ClusterAdditive : ClusterTotal1);
        }
        // One field carries two strings, the ID first and the data second, so their order matters.
        store->FieldWriteBegin(DeformerUserData);
        store->FieldWriteS(deformer->GetUserDataID());
        store->FieldWriteS(deformer->GetUserData());
        store->FieldWriteEnd();
        const NBlockArray<int>& indices = deformer->GetIndices();
        // assign replaces whatever an earlier cluster left in the scratch array, so only this
        // cluster's indices are written. A cluster without points gives a field of zero values.
        intScratch.assign(indices.GetArray(), indices.GetArray() + indices.GetCount());
        store->FieldWriteBegin(DeformerIndexes);
        store->FieldWriteInts(intScratch.data(), intScratch.size());
        store->FieldWriteEnd();
        const NBlockArray<double>& weights = deformer->GetWeights();
        store->FieldWriteBegin(DeformerWeights);
        store->FieldWriteDoubles(weights.GetArray(), static_cast<size_t>(weights.GetCount()));
        store->FieldWriteEnd();
        // The link matrix is rebuilt once and first, because the transform and the associate model
        // matrix below are both computed against this same value, which is also the one written.
        NZynMatrix link = RebuiltMatrix(deformer->GetTransformLinkMatrix());
        WriteMatrixField(DeformerTransform, RebuiltRelativeTo(deformer->GetTransformMatrix(), link));
        WriteMatrixField(DeformerTransformLink, link);
        if (HasAssociateModel(deformer)) {
            // This matrix reuses the DeformerTransform name, so it sits in a block of its own.
            // Without the nested block it would stand beside the cluster's own transform under the
            // same name.
            store->FieldWriteBegin(DeformerAssociateModel);
            store->FieldWriteBlockBegin();
            WriteMatrixField(DeformerTransform,
                             RebuiltRelativeTo(deformer->GetTransformAssociateModelMatrix(), link));
            store->FieldWriteBlockEnd();
            store->FieldWriteEnd();
        }
        // The parent matrix is optional and, unlike the transform above, is rebuilt without
        // reference to the link.
        if (deformer->IsTransformParentSet()) {
            WriteMatrixField(DeformerTransformParent, RebuiltMatrix(deformer->GetTransformParentMatrix()));
        }
    }
    EndObject();
}

void NWriterZyn6::WriteVideos(NZynScene* scene) {
    NZynSceneRegistry* registry = scene->GetSceneRegistry();
    if (registry->GetVideoCount() == 0) {
        return;
    }
    // Media content is embedded only when the option asks for it and the store is binary. With
    // either condition missing, the videos carry file names but no content.
    const bool embedding = options->GetFlag(NStreamOptionsZyn::EmbedMediaFlag) && store->IsBinary();
    NZynMediaPreparation preparation;
    for (int i = 0; i < registry->GetVideoCount(); ++i) {
        NZynVideo* video = registry->GetVideo(i);
        if (video == nullptr) {
            continue;
        }
        // The video's own names are taken before SetFileName changes them below, so that they can
        // be put back after a conversion. A null name becomes an empty string.
        const NString ownFileName(video->GetFileName() != nullptr ? video->GetFileName() : "");
        const NString ownRelativeName(video->GetRelativeFileName() != nullptr ? video->GetRelativeFileName()
                                                                              : "");
        NString path = ownFileName;
        NZynImage image;
        bool converted = preparation.Prepare(GetObjectManager(), embedding, path, image);
        // The relative name is computed after Prepare, because path is handed to that call and may
        // then name the converted file instead of the video's own.
        NString relative = store->GetRelativeFilePath(path.Buffer());
        // The names are set before WriteProperties reads the video, so the properties and the
        // media fields work from the same path. An empty path leaves the video's names alone.
        // Without a conversion, the names set here stay on the video after the write.
        if (!path.IsEmpty()) {
            video->SetFileName(path.Buffer());
            video->SetRelativeFileName(relative.Buffer());
        }

        NString typeName = video->GetTypeName();
        BeginObject(KindVideo, video, typeName.Buffer());
        WriteField(Type, typeName.Buffer());
        WriteProperties(video);
        WriteField(VideoUseMipMap, static_cast<int32_t>(video->GetUseMipMap() ? 1 : 0));
        WriteMediaFields(embedding, image, path, relative);
        EndObject();
        if (converted) {
            // The converted file goes at the end of the write: the scene keeps the names of its own file.
            video->SetFileName(ownFileName.Buffer());
            if (!ownRelativeName.IsEmpty()) {
                video->SetRelativeFileName(ownRelativeName.Buffer());
            }
        }
    }
    // Removal waits until the loop is over, since each converted file is still needed while its
    // video is being written.
    preparation.RemoveConvertedFiles();
}

// Without embedding, only the two file names are written. With embedding, the version and the
// original file's details come before them and the content follows them.
void NWriterZyn6::WriteMediaFields(bool embedding, const NZynImage& image, const NString& path,
                                   const NString& relative) {
    if (embedding) {
        WriteField(Version, VideoVersion);
        WriteField(VideoOriginalFormat, static_cast<int32_t>(image.GetOriginalFormat() ? 1 : 0));
        WriteField(VideoOriginalFilename, image.GetFileName().Buffer());
    }
    WriteField(VideoFilename, path.Buffer());
    WriteField(VideoRelativeFilename, relative.Buffer());
    if (embedding) {
        store->FieldWriteBegin(VideoContent);
        // The store receives the names, not the bytes, so the file at path must still exist when
        // this call is made.
        store->FieldWriteEmbeddedMedia(path.Buffer(), relative.Buffer());
        store->FieldWriteEnd();
    }
}

void NWriterZyn6::WriteTexture(NZynTexture* texture) {
    NString typeName = texture->GetTypeName();
    BeginObject(KindTexture, texture, typeName.Buffer());
    WriteField(Type, typeName.Buffer());
    WriteField(Version, TextureVersion);
    WriteField(TextureName, NameInFile(texture));
    WriteProperties(texture);
    WriteField(TextureMedia, texture->GetMediaName().Buffer());
    // Null file names are written as empty strings, so both name fields are present for every
    // texture.
    WriteField(TextureFileName, texture->GetFileName() != nullptr ? texture->GetFileName() : "");
    WriteField(TextureRelativeFilename,
               texture->GetRelativeFileName() != nullptr ? texture->GetRelativeFileName() : "");
    const NZynVector2& translation = texture->GetUVTranslation();
    const NZynVector2& scaling = texture->GetUVScaling();
    // The two components are copied into plain arrays because the bulk call takes a pointer to
    // consecutive doubles.
    const double uvTranslation[2] = {translation[0], translation[1]};
    const double uvScaling[2] = {scaling[0], scaling[1]};
    store->FieldWriteBegin(TextureUVTranslation);
    store->FieldWriteDoubles(uvTranslation, 2);
    store->FieldWriteEnd();
    store->FieldWriteBegin(TextureUVScaling);
    store->FieldWriteDoubles(uvScaling, 2);
    store->FieldWriteEnd();
    int alphaSource = texture->GetAlphaSource();
    // Any alpha source other than RGB intensity or black is written as none, so an unexpected
    // value still gives a valid name.
    WriteField(TextureAlphaSource, alphaSource == AlphaSourceRGBIntensity ? AlphaRGBIntensity
                                   : alphaSource == AlphaSourceBlack      ? AlphaBlack
                                                                          : AlphaNone);
    // The four cropping values keep the order of their getters, 0 to 3, in a single field.
    const int32_t cropping[4] = {texture->GetCropping0(), texture->GetCropping1(), texture->GetCropping2(),
                                 texture->GetCropping3()};
    store->FieldWriteBegin(TextureCropping);
    store->FieldWriteInts(cropping, 4);
    store->FieldWriteEnd();
    EndObject();
}

} // namespace zyn
