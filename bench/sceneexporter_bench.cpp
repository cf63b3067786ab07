// Benchmarks of the scene exporter against plain work in the same run: the item walk over 10,000 and
// 20,000 items (nulls, lights, cameras, bones in a random hierarchy) against building the same nodes through
// the object manager directly; ToCurve and FromCurve of 1,000,000 keys against a bulk fill of the same keys;
// ReadEnvelope of 1,000,000 host keys against reading them straight from the host's key records.
#include "animation/fcurve.h"
#include "attributes/camera.h"
#include "attributes/light.h"
#include "attributes/skeleton.h"
#include "host/standinhost.h"
#include "plugin/commanddialogs.h"
#include "plugin/envelopekeys.h"
#include "plugin/lwsdkmanager.h"
#include "plugin/sceneexporter.h"
#include "scene/scene.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace zyn;

namespace {

// One item as the baseline builds it: its kind and the index of its parent (-1: top level).
struct PlannedItem {
    int type;
    // An index into the plan, lower than the item's own; -2 marks a bone, which goes under the
    // latest object before it.
    int parent;
};

// plan[i] describes the i-th item added to the host, so the exporter and the direct build work on
// the same hierarchy.
struct WalkScene {
    std::unique_ptr<StandInHost> host;
    std::vector<PlannedItem> plan;
};

// A host of count items: a quarter each of nulls, lights and cameras in a random hierarchy, and bones on
// the nulls (every tenth item a bone of the null before it).
WalkScene& walkSceneOf(int count) {
    static std::unique_ptr<WalkScene> scenes[2];
    // Each scene is built once and kept for the process. Slot 1 serves counts above 10,000 and
    // slot 0 the rest, so a new Arg that falls into a used slot gets the scene built there first,
    // whatever its size.
    std::unique_ptr<WalkScene>& made = scenes[count > 10'000 ? 1 : 0];
    if (!made) {
        made = std::make_unique<WalkScene>();
        made->host = std::make_unique<StandInHost>();
        HostScene& s = made->host->GetScene();
        // The new host's own camera and light go first, so that the host holds just the items of
        // the plan.
        s.RemoveItem(s.FindItem(LwItemCamera, "Camera"));
        s.RemoveItem(s.FindItem(LwItemLight, "Light"));
        // The fixed seed gives the same hierarchy in each run, which keeps the timings of
        // different runs comparable.
        std::mt19937 random(7);
        std::vector<LwItemId> ids;
        LwItemId lastObject = LwItemNone;
        for (int i = 0; i < count; ++i) {
            // Items 9, 19, 29 and so on become bones once an object exists to carry them; until
            // then, and for the other items, the type is drawn from 0 to 2.
            const int type = i % 10 == 9 && lastObject != LwItemNone ? LwItemBone : int(random() % 3);
            // The empty test comes first, so the first item is top level and the modulo never
            // divides by zero. Later items are top level about one time in four, else under an
            // earlier item, so a parent exists before its child.
            int parent = ids.empty() || random() % 4 == 0 ? -1 : int(random() % ids.size());
            LwItemId id;
            if (type == LwItemBone) {
                id = s.AddBone(lastObject, "Bone " + std::to_string(i));
                parent = -2; // under its object
            } else {
                id = s.AddItem(type, "Item " + std::to_string(i),
                               parent >= 0 ? ids[size_t(parent)] : LwItemNone);
            }
            if (type == LwItemObject) {
                lastObject = id;
            }
            // ids and plan grow together, so a parent index means the same item in both.
            ids.push_back(id);
            made->plan.push_back({type, parent});
        }
    }
    // Done on each call, not just after building, because GetGlobalFunc takes no host and another
    // benchmark may have made a different one current.
    made->host->MakeCurrent();
    return *made;
}

void ItemWalk(benchmark::State& state) {
    WalkScene& scene = walkSceneOf(int(state.range(0)));
    for (auto _ : state) {
        // The exporter is new in each pass, so its set-up and destruction are timed with the walk,
        // as the manager's are in ItemBuildThroughManager.
        SceneExporter exporter;
        exporter.Initialize(StandInHost::GetGlobalFunc(), scene.host->GetLocalData());
        exporter.SetFlags(ExportAll);
        benchmark::DoNotOptimize(exporter.WalkItems());
    }
    // The rate is in items per second, so a linear walk shows about the same rate at 10,000 and
    // 20,000 items.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ItemWalk)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

// The same nodes with their attributes and default transforms, made through the manager directly.
void ItemBuildThroughManager(benchmark::State& state) {
    WalkScene& scene = walkSceneOf(int(state.range(0)));
    for (auto _ : state) {
        std::unique_ptr<LwSdkManager> manager(LwSdkManager::Create());
        NZynScene* built = manager->CreateScene();
        NZynNode* root = manager->CreateNode("Zyn_Root");
        built->GetRootNode()->AddChild(root);
        std::vector<NZynNode*> nodes;
        nodes.reserve(scene.plan.size());
        // Follows the latest object as walkSceneOf did. The plan holds no bone before its first
        // object, so this start value does not end up as a bone's parent.
        NZynNode* lastObject = root;
        int index = 0;
        for (const PlannedItem& item : scene.plan) {
            NZynNode* node = manager->CreateNode(("Item " + std::to_string(index++)).c_str());
            switch (item.type) {
            case LwItemLight: {
                NZynLight* light = manager->CreateLight();
                light->SetLightType(1);
                light->SetDefaultColor(NZynColor(1, 1, 1, 1));
                light->SetDefaultIntensity(100);
                node->SetNodeAttribute(light);
                break;
            }
            case LwItemCamera: {
                NZynCamera* camera = manager->CreateCamera();
                node->SetNodeAttribute(camera);
                camera->SetDefaultFieldOfView(40);
                camera->SetFocalLengthFromFieldOfView(40);
                camera->SetPixelRatio(1);
                break;
            }
            case LwItemBone: {
                NZynSkeleton* skeleton = manager->CreateSkeleton();
                skeleton->SetSkeletonType(1);
                skeleton->SetLimbLength(100);
                node->SetNodeAttribute(skeleton);
                break;
            }
            // Objects get no attribute and stay plain nodes.
            default:
                break;
            }
            node->SetInheritType(1);
            // An index of 0 or more names a node already in the vector, since parents come earlier
            // in the plan: parent 3 is nodes[3]. -2 gives the latest object and -1 the root.
            NZynNode* parent = item.parent >= 0    ? nodes[size_t(item.parent)]
                               : item.parent == -2 ? lastObject
                                                   : root;
            parent->AddChild(node);
            node->SetDefaultT(NZynVector4(1, 2, 3, 1));
            node->SetDefaultR(NZynVector4(4, 5, 6, 1));
            node->SetDefaultS(NZynVector4(1, 1, 1, 1));
            if (item.type == LwItemObject) {
                lastObject = node;
            }
            nodes.push_back(node);
        }
        benchmark::DoNotOptimize(nodes.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ItemBuildThroughManager)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

constexpr int CurveKeys = 1'000'000;

// A list of keys of every shape, a hundredth of a second apart.
const EnvelopeKeyList& keyList() {
    static EnvelopeKeyList list;
    // The first call fills the list and later calls share it; the const return keeps one benchmark
    // from changing the input of another.
    if (list.GetKeyCount() == 0) {
        for (int i = 0; i < CurveKeys; ++i) {
            EnvelopeKey* key = list.AddKey();
            // Key 8, for example, has time 0.08, value 1 (8 % 7), shape 2 (8 % 6) and an outgoing
            // handle of 0.005, half the key spacing. Odd keys get a handle of 0, and because 6 is
            // even, the handle occurs with shapes 0, 2 and 4 only.
            key->time = i * 0.01;
            key->value = i % 7;
            key->shape = i % 6;
            key->outSlope = 1;
            key->inSlope = 2;
            key->outHandleTime = i % 2 == 0 ? 0.005 : 0;
        }
    }
    return list;
}

void ToCurve(benchmark::State& state) {
    const EnvelopeKeyList& list = keyList();
    for (auto _ : state) {
        // A new curve in each pass starts empty, so its growth and its destruction are part of the
        // time.
        NFCurve curve;
        list.ToCurve(curve, 100, 0);
        benchmark::DoNotOptimize(curve.KeyGetCount());
    }
    state.SetItemsProcessed(state.iterations() * CurveKeys);
}
BENCHMARK(ToCurve)->Unit(benchmark::kMillisecond);

void FromCurve(benchmark::State& state) {
    NFCurve curve;
    // The source curve is made before the loop, so only the way back into the list is timed.
    keyList().ToCurve(curve, 100, 0);
    EnvelopeKeyList list;
    for (auto _ : state) {
        list.FromCurve(&curve, 0.01, 0, 0);
        benchmark::DoNotOptimize(list.GetKeyCount());
    }
    state.SetItemsProcessed(state.iterations() * CurveKeys);
}
BENCHMARK(FromCurve)->Unit(benchmark::kMillisecond);

// The baseline: the same times and values written straight into a curve's key records.
void CurveBulkFill(benchmark::State& state) {
    const EnvelopeKeyList& list = keyList();
    for (auto _ : state) {
        NFCurve curve;
        // KeyAt writes the records by index, so the bulk section is opened for the full count
        // before the first write and closed with the same count after the last.
        curve.KeyBulkBegin(CurveKeys);
        for (int i = 0; i < CurveKeys; ++i) {
            const EnvelopeKey& key = list.GetKey(i);
            NFCurveKey& out = curve.KeyAt(i);
            NTime time;
            time.SetSecondDouble(key.time);
            // The interpolation and tangent mode are the same for each key, so the loop has no
            // branch on the shape. Key 6 gets the value 600 and key 7 gets 0.
            out.Set(time, float(100 * key.value), NFCurveKey::InterpolationCubic,
                    NFCurveKey::TangentUserBroken, float(key.outSlope));
        }
        curve.KeyBulkEnd(CurveKeys);
        benchmark::DoNotOptimize(curve.KeyGetCount());
    }
    state.SetItemsProcessed(state.iterations() * CurveKeys);
}
BENCHMARK(CurveBulkFill)->Unit(benchmark::kMillisecond);

struct EnvelopeScene {
    std::unique_ptr<StandInHost> host;
    // Not owned: it points into the host's scene and is valid only as long as the host lives.
    HostChannel* channel = nullptr;
};

EnvelopeScene& envelopeScene() {
    static EnvelopeScene made;
    if (!made.host) {
        made.host = std::make_unique<StandInHost>();
        HostChannels& channels = made.host->GetScene().GetChannels();
        made.channel =
            channels.CreateChannel(channels.CreateGroup(nullptr, "Bench"), "Values", LwChannelNumber);
        for (int i = 0; i < CurveKeys; ++i) {
            HostKey* key = made.channel->envelope.CreateKey(i * 0.01, i % 7);
            key->shape = i % 6;
            // ReadHostKeysDirectly takes params[0] as the incoming slope and params[1] as the
            // outgoing one, so these keys have 1 and 2 there, the reverse of keyList.
            key->params[0] = 1;
            key->params[1] = 2;
        }
    }
    made.host->MakeCurrent();
    return made;
}

void ReadEnvelope(benchmark::State& state) {
    // Fetched before the two lookups below, so that its host is the current one when they run. The
    // lookups stay outside the timed loop.
    EnvelopeScene& scene = envelopeScene();
    const auto* channels =
        static_cast<const LwChannelInfo*>(StandInHost::GetGlobalFunc()(LwChannelInfoName, 0));
    const auto* envelopes =
        static_cast<const LwEnvelopeFunctions*>(StandInHost::GetGlobalFunc()(LwEnvelopeFunctionsName, 0));
    for (auto _ : state) {
        EnvelopeKeyList list;
        list.ReadEnvelope(*channels, *envelopes, ToHandle(scene.channel), nullptr);
        benchmark::DoNotOptimize(list.GetKeyCount());
    }
    state.SetItemsProcessed(state.iterations() * CurveKeys);
}
BENCHMARK(ReadEnvelope)->Unit(benchmark::kMillisecond);

// The baseline: the same records filled straight from the host's key objects.
void ReadHostKeysDirectly(benchmark::State& state) {
    EnvelopeScene& scene = envelopeScene();
    const HostEnvelope& envelope = scene.channel->envelope;
    for (auto _ : state) {
        EnvelopeKeyList list;
        for (size_t i = 0; i < envelope.GetKeyCount(); ++i) {
            const HostKey* key = envelope.GetKey(i);
            // The record is filled before the next AddKey, so the pointer is not used after the
            // list has grown again.
            EnvelopeKey* out = list.AddKey();
            out->time = key->time;
            out->value = key->value;
            out->shape = key->shape;
            out->tension = key->tension;
            out->continuity = key->continuity;
            out->bias = key->bias;
            out->inSlope = key->params[0];
            out->outSlope = key->params[1];
        }
        benchmark::DoNotOptimize(list.GetKeyCount());
    }
    state.SetItemsProcessed(state.iterations() * CurveKeys);
}
BENCHMARK(ReadHostKeysDirectly)->Unit(benchmark::kMillisecond);

} // namespace
