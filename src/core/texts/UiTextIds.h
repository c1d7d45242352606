#pragma once
// The 36 interface texts by name. An id is the text's index: the number of its key
// "Str<id>" in UI.INI, what InterfaceTexts::text() takes, and the text index a
// control carries to show that text. Code names a text only through these.

namespace korvane {

constexpr int UiTextCount = 36;

namespace uitext {
constexpr int Title = 0;  // window caption
// The output groups TV1..TV4.
constexpr int Tv1 = 1;
constexpr int Tv2 = 2;
constexpr int Tv3 = 3;
constexpr int Tv4 = 4;
constexpr int WarpRatio = 5;
constexpr int WarpPosition = 6;
// The memory slot buttons: slots 1..5 here, 6..10 further down.
constexpr int Slot1 = 7;
constexpr int Slot2 = 8;
constexpr int Slot3 = 9;
constexpr int Slot4 = 10;
constexpr int Slot5 = 11;
constexpr int Connect = 12;  // connect button while no link is open
constexpr int Close = 13;    // connect button while a link is open
constexpr int Write = 14;
constexpr int Read = 15;
constexpr int Reset = 16;
constexpr int Profile = 17;      // the profile group
constexpr int LoadProfile = 18;  // "Load" in the profile group
constexpr int SaveProfile = 19;  // "Save" in the profile group
constexpr int RealTime = 20;
constexpr int PleaseWait = 21;  // the waiting panel's message
constexpr int TopLeft = 22;     // each output group's top-left corner
constexpr int TopRight = 23;    // each output group's top-right corner
constexpr int LoopRange = 24;
constexpr int LoopTime = 25;
constexpr int Diagram = 26;
constexpr int SaveSetting = 27;
constexpr int LoadSetting = 28;
constexpr int Slot6 = 29;
constexpr int Slot7 = 30;
constexpr int Slot8 = 31;
constexpr int Slot9 = 32;
constexpr int Slot10 = 33;
constexpr int ShiftMode = 34;           // each output group's shift-mode box
constexpr int CommunicationError = 35;  // a reply that does not come in time

// The title of output 1..4.
constexpr int outputTitle(int output)
{
    return Tv1 + output - 1;
}
}  // namespace uitext

}  // namespace korvane
