// The Win32 window's names as other Windows programs see them (the tests read
// its texts from outside): its window class, and the control IDs, numbered
// from FirstControlId in the order of form::Components.
#pragma once

inline constexpr const wchar_t* KelvastWindowClass = L"TformMenuPrincipal";
inline constexpr int FirstControlId = 100;
