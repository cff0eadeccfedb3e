#pragma once

#include "TempHome.h"

namespace sorbel::test {

// A file as the options dialog writes it (password in the old plain form).
inline const QByteArray kFullFile =
    CrLf({"@Dovra Velko 2.03", "[LED]", "LightDelay=4", "DarkDelay=6", "", "[Timer]",
          "InterTime=45", "", "[Method]", "EnOutlook=0", "", "[Account]", "AccountCount=1",
          "AccountItem1=pop.example.org,ann,secret", "", "[Group]", "EnCheckGroup=1",
          "GroupCount=1", "GroupMember1=Bob,bob@example.org", "", "[Date]", "EnCheckDate=1",
          "Day=3", "", "[Connect]", "EnConnect=0"});

// What the first-run window writes for the local mail store.
inline const QByteArray kFirstRunLocalStoreFile =
    CrLf({"@Dovra Velko 2.03", "[LED]", "LightDelay=3", "DarkDelay=3", "", "[Timer]",
          "InterTime=30", "", "[Method]", "EnOutlook=1", "", "[Group]", "EnCheckGroup=0",
          "GroupCount=0", "", "[Date]", "EnCheckDate=0", "Day=0", "", "[Connect]",
          "EnConnect=1"});

}  // namespace sorbel::test
