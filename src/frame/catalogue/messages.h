// The bilingual message catalogue and the language test. A message slot holds the address of
// its current text: English at start, switched to the Japanese (Shift-JIS) text by the setters
// below when the console is Japanese, never back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace torvask {

using MessageSlot = const char*;

// Who switches a slot to Japanese, and when.
enum class SlotGroup : std::uint8_t { Title, Common, Run, Exit, DeviceList, Listing };

// One slot per row of the list, each holding its English text at start.
#define TORVASK_MESSAGE(slot, group, english, japanese) extern MessageSlot slot;
#include "frame/catalogue/message_list.h"
#undef TORVASK_MESSAGE

// True (the DOS/V BIOS is in its double-byte mode and DOS has a lead-byte table); asked anew
// at every use.
bool IsJapaneseConsole();

// Switch every slot of `group` to its Japanese text when the console is Japanese.
void SelectJapaneseGroup(SlotGroup group);
void SelectJapaneseCommon();
void SelectJapaneseRun();

// The writable title text that MsgTitleConvert points at now; the start-up overwrites its first
// kModeTitleBytes bytes with the title of the restore or make mode.
char* CurrentTitleText();
inline constexpr std::size_t kModeTitleBytes = 60;

// The Japanese text of a slot, or nullptr when it has none (for tests and tools).
const char* JapaneseTextOf(const MessageSlot& slot);
const char* EnglishTextOf(const MessageSlot& slot);

// Back to the start-of-process state: every slot English, the titles as built.
void resetMessageState();

}  // namespace torvask
