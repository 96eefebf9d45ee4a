// The message catalogue: one table holds every slot of message_list.h with its group, its
// English text (ASCII) and its Japanese text. This file is compiled with the execution character
// set CP932, so the list's Japanese literals, written in UTF-8, are stored as the Shift-JIS
// bytes that the program prints; their lengths are those of code page 932.
#include "frame/catalogue/messages.h"

#include <cstddef>

#include "platform/platform.h"

namespace torvask {
namespace {

struct CatalogueEntry {
    MessageSlot* slot;
    SlotGroup group;
    const char* english;
    const char* japanese;  // nullptr: the English text serves on every console
};

constexpr CatalogueEntry kCatalogue[] = {
#define TORVASK_MESSAGE(slot, group, english, japanese) \
    {&slot, SlotGroup::group, english, japanese},
#include "frame/catalogue/message_list.h"
#undef TORVASK_MESSAGE
};

constexpr std::size_t kCatalogueSize = sizeof kCatalogue / sizeof kCatalogue[0];

// The title texts live in writable storage, English and Japanese alike: the start-up copies a
// mode title over the first 60 bytes of the main title. Each copy is padded with zeros to a
// fixed size, so that a 60-byte copy from any title stays inside its storage.
constexpr std::size_t kTitleSlots = 4;
constexpr std::size_t kTitleStoreSize = 96;

constexpr std::size_t TextLength(const char* text) {
    std::size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

constexpr bool TitlesComeFirstAndFit() {
    for (std::size_t i = 0; i < kCatalogueSize; ++i) {
        const bool title = kCatalogue[i].group == SlotGroup::Title;
        if (title != (i < kTitleSlots)) return false;
        if (title && (kCatalogue[i].japanese == nullptr ||
                      TextLength(kCatalogue[i].english) >= kTitleStoreSize ||
                      TextLength(kCatalogue[i].japanese) >= kTitleStoreSize))
            return false;
    }
    return true;
}
static_assert(TitlesComeFirstAndFit(), "the title rows open the table and fit their storage");

struct TitleStore {
    char text[kTitleSlots][2][kTitleStoreSize];  // [slot][0 English, 1 Japanese]
};

constexpr TitleStore BuildTitleStore() {
    TitleStore store{};
    for (std::size_t i = 0; i < kTitleSlots; ++i) {
        const char* texts[2] = {kCatalogue[i].english, kCatalogue[i].japanese};
        for (std::size_t lang = 0; lang < 2; ++lang)
            for (std::size_t k = 0; texts[lang][k] != 0; ++k)
                store.text[i][lang][k] = texts[lang][k];
    }
    return store;
}

TitleStore titleStore = BuildTitleStore();

constexpr std::size_t IndexOf(const MessageSlot* slot) {
    for (std::size_t i = 0; i < kCatalogueSize; ++i)
        if (kCatalogue[i].slot == slot) return i;
    return kCatalogueSize;
}

// The text that row `i` shows in one language (nullptr: none in Japanese).
const char* TextOf(std::size_t i, bool japanese) {
    if (i < kTitleSlots) return titleStore.text[i][japanese ? 1 : 0];
    return japanese ? kCatalogue[i].japanese : kCatalogue[i].english;
}

// A slot's value at process start: its English text.
constexpr MessageSlot InitialText(const MessageSlot* slot) {
    const std::size_t i = IndexOf(slot);
    if (i < kTitleSlots) return titleStore.text[i][0];
    return kCatalogue[i].english;
}

}  // namespace

#define TORVASK_MESSAGE(slot, group, english, japanese) \
    constinit MessageSlot slot = InitialText(&slot);
#include "frame/catalogue/message_list.h"
#undef TORVASK_MESSAGE

bool IsJapaneseConsole() {
    // BL 0 is the DOS/V BIOS's double-byte mode; 1 its English mode.
    const DosvBiosAnswer bios = platform().queryDosvBios();
    if (bios.carry || bios.ah != 0 || bios.bl != 0) return false;
    // A DOS that does not know the lead-byte call leaves DS:SI at the non-zero value that was
    // passed in, which reads as a table with a range in it.
    const DbcsTableAnswer table = platform().dbcsLeadByteTable();
    if (!table.known) return true;
    return table.firstWord != 0;
}

void SelectJapaneseGroup(SlotGroup group) {
    if (!IsJapaneseConsole()) return;
    for (std::size_t i = 0; i < kCatalogueSize; ++i) {
        if (kCatalogue[i].group != group || kCatalogue[i].japanese == nullptr) continue;
        *kCatalogue[i].slot = TextOf(i, true);
    }
}

void SelectJapaneseCommon() {
    SelectJapaneseGroup(SlotGroup::Common);
}

void SelectJapaneseRun() {
    SelectJapaneseCommon();
    SelectJapaneseGroup(SlotGroup::Run);
}

char* CurrentTitleText() {
    char* japanese = titleStore.text[IndexOf(&MsgTitleConvert)][1];
    return MsgTitleConvert == japanese ? japanese : titleStore.text[IndexOf(&MsgTitleConvert)][0];
}

const char* JapaneseTextOf(const MessageSlot& slot) {
    const std::size_t i = IndexOf(&slot);
    return i < kCatalogueSize ? TextOf(i, true) : nullptr;
}

const char* EnglishTextOf(const MessageSlot& slot) {
    const std::size_t i = IndexOf(&slot);
    return i < kCatalogueSize ? TextOf(i, false) : nullptr;
}

void resetMessageState() {
    titleStore = BuildTitleStore();
    for (std::size_t i = 0; i < kCatalogueSize; ++i)
        *kCatalogue[i].slot = TextOf(i, false);
}

}  // namespace torvask
