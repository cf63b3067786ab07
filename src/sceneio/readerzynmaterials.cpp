// NReaderZyn: materials and textures (an Objects block of the version-6 layout or a geometry's field of the
// version-5 layout), videos with their embedded content, and the skin and cluster deformers.
#include <algorithm>
#include <string_view>

#include "attributes/deformer.h"
#include "attributes/material.h"
#include "attributes/texture.h"
#include "attributes/video.h"
#include "foundation/matrix.h"
#include "scene/objectmanager.h"
#include "sceneio/clustermatrix.h"
#include "sceneio/mediasteps.h"
#include "sceneio/readerkeywords.h"
#include "sceneio/readerzyn.h"
#include "sceneio/scenetokens.h"

namespace zyn {

namespace T = ZynScene;

// Reads an object's property block in three steps whose order matters. The object first lists the
// properties it knows and the store fills them. An object that carries takes then copies the new
// values into its default take. Handles come last, because EnsurePropertyHandles looks for
// properties without one, and the read itself may have made some.
void NReaderZyn::ReadObjectPropertyBlock(NZynNamedObject* object) {
    NBlockArray<NProperty*> properties(64);
    object->CollectProperties(properties);
    store->ReadProperties(properties, object->GetProperties());
    if (auto* container = dynamic_cast<NZynTakeNodeContainer*>(object)) {
        container->UpdateDefaultTakeFromProperties();
    }
    EnsurePropertyHandles(object);
}

// ---- Materials ----

bool NReaderZyn::ReadMaterial(NZynMaterial* material) {
    // In the version-6 layout the caller has already consumed the name and opened the block, so
    // only fields are read here. The colours and factors that the version-5 branch sets one by one
    // are left to the property block.
    if (!IsLegacy()) {
        store->FieldReadI(T::Version, 100);
        // The text is lowered before it is stored, so "Phong" and "phong" give the same shading
        // model. The default goes through the same step.
        material->SetShadingModel(
            store->FieldReadS(T::MaterialShadingModel, T::MaterialDefaultShading).Lower().Buffer());
        material->SetMultiLayer(store->FieldReadI(T::MultiLayer, 0) != 0);
        ReadObjectPropertyBlock(material);
        return true;
    }
    // In version 5 the name is the next value of the field the caller has opened, so it must be
    // read before the block. A material with a name but no block is still a success and keeps the
    // values it was created with.
    material->SetName(store->FieldReadS().Buffer());
    if (!store->FieldReadBlockBegin()) {
        return true;
    }
    material->SetShadingModel(
        store->FieldReadS(T::MaterialShadingModel, T::MaterialDefaultShading).Lower().Buffer());
    const struct {
        const char* name;
        void (NZynMaterial::*set)(const NZynColor&);
    } colors[] = {{T::MaterialAmbient, &NZynMaterial::SetDefaultAmbient},
                  {T::MaterialDiffuse, &NZynMaterial::SetDefaultDiffuse},
                  {T::MaterialSpecular, &NZynMaterial::SetDefaultSpecular},
                  {T::MaterialEmissive, &NZynMaterial::SetDefaultEmissive}};
    // Each colour is set only when its field is present, so a missing one leaves the material's
    // own default instead of turning it black.
    for (const auto& entry : colors) {
        if (store->FieldGetInstanceCount(entry.name) > 0) {
            (material->*entry.set)(ReadColorField(entry.name, 0.0, 0.0, 0.0));
        }
    }
    if (store->FieldGetInstanceCount(T::MaterialShininess) > 0) {
        // Older sections kept the shininess on a scale of 128, later ones on a scale of 100.
        const double scale = store->GetSectionVersion(store->GetCurrentSection()) >= 3000 ? 0.01 : 0.0078125;
        // With a section version of 3000 or more, a stored 50 becomes 50 * 0.01 = 0.5. Below that,
        // a stored 64 becomes 64 * 0.0078125 = 0.5.
        material->SetDefaultShininess(store->FieldReadD(T::MaterialShininess, 0.0) * scale);
    }
    if (store->FieldGetInstanceCount(T::MaterialReflectivity) > 0) {
        material->SetDefaultReflectivity(store->FieldReadD(T::MaterialReflectivity, 0.0));
    }
    if (store->FieldGetInstanceCount(T::MaterialAlpha) > 0) {
        material->SetDefaultOpacity(store->FieldReadD(T::MaterialAlpha, 0.0));
    }
    store->FieldReadBlockEnd();
    return true;
}

// ---- Textures ----

void NReaderZyn::ReadTextureCommonFields(NZynTexture* texture) {
    // Serves both layouts and expects the texture's block to be open. The translation and scaling
    // setters run only when the read reports success, so otherwise the texture keeps what it had.
    double uv[2];
    const double zero[2] = {0.0, 0.0};
    const double one[2] = {1.0, 1.0};
    if (store->FieldReadDoubles(T::TextureUVTranslation, uv, zero, 2)) {
        texture->SetUVTranslation(NZynVector2(uv[0], uv[1]));
    }
    if (store->FieldReadDoubles(T::TextureUVScaling, uv, one, 2)) {
        texture->SetUVScaling(NZynVector2(uv[0], uv[1]));
    }
    // The view is built with the string's own length, so the whole text has to match a token. Text
    // that matches neither token gives 0.
    NString alpha = store->FieldReadS(T::TextureAlphaSource, "");
    std::string_view alphaView(alpha.Buffer(), static_cast<size_t>(alpha.GetLen()));
    texture->SetAlphaSource(alphaView == T::AlphaRGBIntensity ? T::AlphaSourceRGBIntensity
                            : alphaView == T::AlphaBlack      ? T::AlphaSourceBlack
                                                              : 0);
    if (store->FieldReadBegin(T::TextureCropping)) {
        // A field holding 10, 20, 30, 40 reaches the setter as 10, 30, 20, 40.
        int32_t cropping[4] = {0, 0, 0, 0};
        store->FieldReadInts(cropping, 4);
        store->FieldReadEnd();
        // The setter takes the values in the order c0, c2, c1, c3.
        texture->SetCropping(cropping[0], cropping[2], cropping[1], cropping[3]);
    }
}

bool NReaderZyn::ReadTexture(NZynTexture* texture) {
    if (!IsLegacy()) {
        texture->SetName(store->FieldReadS(T::TextureName, "").Buffer());
        texture->SetFileName(store->FieldReadS(T::TextureFileName, "").Buffer());
        texture->SetRelativeFileName(store->FieldReadS(T::TextureRelativeFilename, "").Buffer());
        texture->SetMediaName(store->FieldReadS(T::TextureMedia, "").Buffer());
        // The common fields are read after the property block, so where both set the same value,
        // the field's value stands.
        ReadObjectPropertyBlock(texture);
        ReadTextureCommonFields(texture);
        return true;
    }
    texture->SetName(store->FieldReadS().Buffer());
    if (!store->FieldReadBlockBegin()) {
        return true;
    }
    texture->SetMediaName(store->FieldReadS(T::TextureMedia, "").Buffer());
    // One buffer serves the three reads below. Translation and scaling fill only two entries, so
    // their third component is given as a constant and never taken from values[2].
    double values[3];
    const double zero[3] = {0.0, 0.0, 0.0};
    if (store->FieldReadDoubles(T::TextureTranslation, values, zero, 2)) {
        texture->SetTranslation(NZynVector4(values[0], values[1], 0.0, 0.0));
    }
    if (store->FieldReadDoubles(T::TextureRotation, values, zero, 3)) {
        texture->SetRotation(NZynVector4(values[0], values[1], values[2], 0.0));
    }
    // The file scales in two directions only. The third factor is 1.0 so that depth is left
    // unscaled.
    if (store->FieldReadDoubles(T::TextureScaling, values, zero, 2)) {
        texture->SetScaling(NZynVector4(values[0], values[1], 1.0, 0.0));
    }
    // The alpha is held to 0 to 1: a stored 1.5 becomes 1.0 and a stored -0.2 becomes 0.0.
    if (store->FieldGetInstanceCount(T::ElementTextureAlpha) > 0) {
        texture->SetDefaultAlpha(std::clamp(store->FieldReadD(T::ElementTextureAlpha, 0.0), 0.0, 1.0));
    }
    ReadTextureCommonFields(texture);
    texture->SetMappingType(
        KeywordIndex(store->FieldReadS(T::TextureMappingType, ""), T::TextureMappingNames, 0, 0));
    texture->SetPlanarMappingNormal(KeywordIndex(store->FieldReadS(T::TexturePlanarMappingNormal, ""),
                                                 T::TexturePlanarNormalNames, 0, 0));
    texture->SetSwapUV(store->FieldReadI(T::TextureSwapUV, 0) != 0);
    texture->SetMaterialMode(store->FieldReadI(T::TextureMaterialMode, 0));
    texture->SetTextureUse(KeywordIndex(store->FieldReadS(T::TextureUse, ""), T::TextureUseNames, 0, 0));
    // Both modes are read into locals because the setter takes them together, and C++ does not fix
    // the order in which call arguments are evaluated.
    const int wrapU = store->FieldReadI(T::TextureWrapU, 0);
    const int wrapV = store->FieldReadI(T::TextureWrapV, 0);
    texture->SetWrapMode(wrapU, wrapV);
    texture->SetBlendMode(store->FieldReadI(T::ElementBlendMode, 0));
    store->FieldReadBlockEnd();
    return true;
}

// ---- Videos ----

bool NReaderZyn::ReadVideo(NZynVideo* video) {
    if (IsLegacy()) {
        return true;
    }
    ReadObjectPropertyBlock(video);
    video->SetUseMipMap(store->FieldReadI(T::VideoUseMipMap, 0) != 0);
    // The fallback of 0 makes a block without a version count as an old one. Version 101 reads the
    // two original-file fields, while version 100 does not.
    if (store->FieldReadI(T::Version, 0) > 100) {
        video->SetOriginalFormat(store->FieldReadI(T::VideoOriginalFormat, 0) != 0);
        video->SetOriginalFileName(store->FieldReadS(T::VideoOriginalFilename, "").Buffer());
    }
    // The property block carries the path as a charptr, which the block reader leaves unset: the "Filename"
    // field the writer puts beside it names the same file.
    NString path(video->GetFileName() != nullptr ? video->GetFileName() : "");
    if (path.IsEmpty()) {
        path = store->FieldReadS(T::VideoFilename, "");
    }
    NString relative = store->FieldReadS(T::VideoRelativeFilename, "");
    if (store->FieldReadBegin(T::VideoContent)) {
        bool written = false;
        // Only a file this extraction wrote is converted, renamed or removed afterwards.
        const bool extracted = store->ExtractEmbeddedMedia(path, relative, "", &written);
        store->FieldReadEnd();
        // Extraction can succeed without writing a file, so both flags are needed before the path
        // is recorded as this read's own output.
        if (extracted && written) {
            extractedMedia.push_back(path);
        }
        if (extracted && !video->GetOriginalFormat()) {
            // The copy must be taken before the call, since RestoreExtractedMedia may replace the
            // path. When it does, the new file is recorded as well, and the relative name is
            // emptied because it still belongs to the earlier path.
            const NString before = path;
            const char* original = video->GetOriginalFileName();
            if (RestoreExtractedMedia(GetObjectManager(), path, NString(original != nullptr ? original : ""),
                                      written) &&
                !(path == before)) {
                extractedMedia.push_back(path);
                relative = NString();
            }
        }
    }
    // The names are stored only now, after extraction and restoring have had their chance to
    // change them. The result is false when no path was found, but ReadObject registers the video
    // either way.
    video->SetFileName(path.Buffer());
    video->SetRelativeFileName(relative.Buffer());
    return !path.IsEmpty();
}

// ---- Deformers ----

bool NReaderZyn::ReadDeformer(NZynDeformer* deformer) {
    store->FieldReadI(T::Version, 100);
    deformer->SetMultiLayer(store->FieldReadI(T::MultiLayer, 0) != 0);
    NBlockArray<NProperty*> properties(64);
    deformer->CollectProperties(properties);
    store->ReadProperties(properties, deformer->GetProperties());
    if (deformer->GetDeformerType() == NZynDeformer::DeformerSkin) {
        if (store->FieldGetInstanceCount(T::DeformerAccuracy) > 0) {
            deformer->SetLinkDeformAccuracy(store->FieldReadD(T::DeformerAccuracy, 0.0));
        }
        return true;
    }
    // Deformers that are neither skin nor cluster end here, with just the multi-layer flag and
    // their properties read.
    if (deformer->GetDeformerType() != NZynDeformer::DeformerCluster) {
        return true;
    }
    deformer->SetLinkMode(ReadLinkMode());
    NString id;
    NString data;
    if (ReadUserData(id, data)) {
        deformer->SetUserData(id, data);
    }
    std::vector<double> weights;
    // The two arrays run in parallel, and the loop below takes its bound from intScratch, so there
    // must be a weight for each index. Nothing that refills intScratch may run before the loop
    // ends.
    ReadClusterIndices(intScratch, weights);
    // The geometry is not known yet: indices are checked once the clusters are made from the deformers.
    for (size_t i = 0; i < intScratch.size(); ++i) {
        deformer->AddIndexWeight(intScratch[i], weights[i]);
    }
    // The link matrix is read first because the transform and the associate model's transform are
    // both combined with it. The same rebuilt matrix is also stored, so the three stay consistent.
    const NZynMatrix link = RebuiltMatrix(ReadMatrixField(T::DeformerTransformLink, nullptr));
    deformer->SetTransformMatrix(ThenLink(ReadMatrixField(T::DeformerTransform, nullptr), link));
    deformer->SetTransformLinkMatrix(link);
    if (store->FieldReadBegin(T::DeformerAssociateModel)) {
        // The nested block has its own field under the same token as the cluster's transform. It
        // has to be opened first, or the read below would look for that token in the cluster's
        // block.
        if (store->FieldReadBlockBegin()) {
            deformer->SetTransformAssociateModelMatrix(
                ThenLink(ReadMatrixField(T::DeformerTransform, nullptr), link));
            store->FieldReadBlockEnd();
        }
        store->FieldReadEnd();
    }
    // ReadMatrixField returns a matrix whether or not the field exists, so the flag is what tells
    // a stored parent from a missing one. The parent is stored as read, without the link.
    bool hasParent = false;
    NZynMatrix parent = ReadMatrixField(T::DeformerTransformParent, &hasParent);
    if (hasParent) {
        deformer->SetTransformParentMatrix(parent);
    }
    return true;
}

} // namespace zyn
