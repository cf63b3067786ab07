// Copies of a character's solver parameters: the character copy and the character pose's copy carry every
// row's mode and value by name; values that live only in the property holder, takes and curves stay.
#include "character/character.h"
#include "character/characterpose.h"
#include "character/characterproperties.h"

#include "scene/node.h"
#include "scene/objectmanager.h"

#include <gtest/gtest.h>

using namespace zyn;

namespace {

// Every row of the source gets a value of its own and, where the kind takes one, a mode away from its
// default; the target's modes are first moved elsewhere, so that each copied mode shows.
void Scramble(NZynCharacterParameters& source, NZynCharacterParameters& target) {
    for (int i = 0; i < CharacterParameterCount; ++i) {
        source.SetValue(i, i + 0.25);
        target.SetValue(i, -1.0);
        switch (source.GetKind(i)) {
        case CharacterParameterKindSwitch:
        case CharacterParameterKindAutoUser:
            source.SetMode(i, 1 - source.GetDefaultMode(i));
            target.SetMode(i, source.GetDefaultMode(i));
            break;
        case CharacterParameterKindOffAutoUser:
            source.SetMode(i, 2);
            target.SetMode(i, 0);
            break;
        default:
            // Refused on both sides: the target keeps its own mode.
            source.SetMode(i, 1);
            target.SetMode(i, 1);
            break;
        }
    }
}

void ExpectSameRows(const NZynCharacterParameters& copy, const NZynCharacterParameters& source) {
    for (int i = 0; i < CharacterParameterCount; ++i) {
        EXPECT_EQ(copy.GetMode(i), source.GetMode(i)) << copy.GetName(i);
        EXPECT_EQ(copy.GetValue(i), source.GetValue(i)) << copy.GetName(i);
    }
}

} // namespace

TEST(CharacterParameterCopy, CharacterCopyCarriesModesAndValuesButNotHolderValuesOrTakes) {
    NZynObjectManager manager;
    NZynCharacter source(&manager, "Constraint::Source");
    NZynCharacter target(&manager, "Constraint::Target");
    Scramble(source.GetParameters(), target.GetParameters());
    // Modes of rows without a mode stay at their defaults whatever was asked.
    EXPECT_EQ(target.GetParameters().GetMode(45), 1);
    EXPECT_EQ(source.GetParameters().GetMode(0), 0);
    source.GetCharacterProperties()->FindProperty("Weight")->SetFromDouble(5.0);
    source.GetCharacterProperties()->FindProperty("ScaleCompensation")->SetFromDouble(50.0);
    source.GetCharacterProperties()->FindProperty("ChestReduction")->SetFromDouble(7.0);
    ASSERT_NE(source.AddTakeNode("Walk"), nullptr);

    target = source;
    ExpectSameRows(target.GetParameters(), source.GetParameters());
    NZynCharacterProperties* holder = target.GetCharacterProperties();
    EXPECT_EQ(holder->FindProperty("Weight")->GetAsDouble(), 100.0);
    EXPECT_EQ(holder->FindProperty("ScaleCompensation")->GetAsDouble(), 0.0);
    EXPECT_EQ(holder->FindProperty("ChestReduction")->GetAsDouble(), 0.0);
    EXPECT_EQ(target.GetTakeNodeCount(), 1);
}

TEST(CharacterParameterCopy, PoseCopyCarriesModesAndValues) {
    NZynObjectManager manager;
    {
        NZynCharacterPose source(&manager, "Pose::Source");
        NZynCharacterPose target(&manager, "Pose::Target");
        Scramble(source.GetCharacter()->GetParameters(), target.GetCharacter()->GetParameters());
        target = source;
        ExpectSameRows(target.GetCharacter()->GetParameters(), source.GetCharacter()->GetParameters());
    }
    // The static copy between characters of any scene.
    NZynCharacter first(&manager, "Constraint::First");
    NZynCharacter second(&manager, "Constraint::Second");
    Scramble(first.GetParameters(), second.GetParameters());
    NZynCharacterPose::CopyCharacter(&first, &second, nullptr);
    ExpectSameRows(second.GetParameters(), first.GetParameters());
}
