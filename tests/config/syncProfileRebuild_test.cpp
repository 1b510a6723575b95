/*
 * Checks that rebuilding sync profiles needs a registered rebuilder as soon as the settings name
 * any profile, and that a registered one is called once.
 */
#include "syncProfileRebuild.h"

#include <gtest/gtest.h>

#include "../settings/settingsFixture.h"

namespace mosaro {
namespace {

TEST(SyncProfileRebuildTest, WithoutARebuilderOnlyAnEmptyProfileListSucceeds) {
    testing::TestKeyFile key;
    testing::SettingsPlaces places;
    places.write(places.dataFile("Mosaro4.ini"), "[Paths]\r\nVRXRoot=/srv/mosaro/\r\n");
    TVRXSettings settings(places.locations());
    // The rebuilder outlives a single test, so it is cleared first to start from a known state.
    setSyncProfileRebuilder(nullptr);
    EXPECT_NO_THROW(rebuildSyncProfiles(settings));
    places.write(places.dataFile("Mosaro4.ini"), "[Paths]\r\nVRXRoot=/srv/mosaro/\r\n[Sync]\r\nFiles=a.ini|b.ini\r\n");
    // The settings object keeps the values it has read, so the changed file counts after a reload.
    settings.reload();
    EXPECT_THROW(rebuildSyncProfiles(settings), Exception);
    int calls = 0;
    setSyncProfileRebuilder([&](TVRXSettings&) { ++calls; });
    rebuildSyncProfiles(settings);
    // The callback refers to the local counter and must be removed before that goes out of scope.
    setSyncProfileRebuilder(nullptr);
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace mosaro
