#include "app/convert/folder_table_card.h"

#include "app/convert/bank_rules.h"
#include "app/convert/folder_table.h"
#include "app/convert/kst_pads_keyboard_sets_to_pa4x.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"

#include <algorithm>
#include <array>
#include <set>

namespace brovane::convert {

namespace {

std::string str(std::int64_t n)
{
    return std::to_string(n);
}

CardText loadLine(int set, const OutputSetLoad& load, bool haveStats)
{
    const std::string dots = "\u2026";
    CardText line;
    line.text = "Seti {i}: {s} stile, {b}/{B} banka stilesh, Pads {p}/{P} banka, Keyboard Sets {k}/{K} banka, samples "
                "{mb}/{MB} MB, Sounds {n}/{N}, Drum Kits {d}/{D}";
    line.params = {{"i", str(set)},
                   {"s", str(load.styles)},
                   {"b", str(load.styleBanks)},
                   {"B", str(kPa4xStyleBanks)},
                   {"p", str(load.padBanks)},
                   {"P", str(kPa4xPadBanks)},
                   {"k", str(load.keyboardSetBanks)},
                   {"K", str(kPa4xKeyboardSetBanks)},
                   {"mb", haveStats ? megabytesText(load.sampleBytes) : dots},
                   {"MB", "1536"},
                   {"n", haveStats ? str(load.sounds) : dots},
                   {"N", str(kPa4xSounds)},
                   {"d", haveStats ? str(load.drumKits) : dots},
                   {"D", str(kPa4xDrumKits)}};
    const bool fits = load.fitsPa4x();
    line.colour = load.styles > 0 && fits ? CardColour::green : CardColour::orange;
    line.more.push_back({load.styles == 0 ? "bosh"
                         : fits           ? "nxë në Pa4X"
                                          : "NUK nxë në Pa4X: ato që s'nxënë dalin në raport",
                         {},
                         line.colour,
                         {}});
    return line;
}

} // namespace

std::string shownCardText(const CardText& text,
                          const std::function<std::string(std::string_view, const shell::TextParams&)>& translate)
{
    std::string shown = translate(text.text, text.params);
    for (const CardText& part : text.more)
        shown += "  \u00b7  " + shownCardText(part, translate);
    return shown;
}

CardText setChoiceText(int choice)
{
    if (choice == -1)
        return {"Në çdo set", {}, CardColour::normal};
    return {"Seti {i}", {{"i", str(choice)}}, CardColour::normal};
}

FolderTableCard folderTableCard(const ConverterScreenState& state)
{
    FolderTableCard card;
    const std::vector<KstUsageRow>& rows = state.rows();
    const bool haveStats = state.stats().has_value();
    const KstResourceUsage empty;
    const KstResourceUsage& stats = haveStats ? *state.stats() : empty;
    const int n = state.outputSetCount();

    int styleFolders = 0, styles = 0, styleBanksNeeded = 0;
    for (const KstUsageRow& row : rows)
        if (row.kind == "STYLE") {
            ++styleFolders;
            styles += row.count;
            styleBanksNeeded += banksFor(row.count);
        }
    card.intro = {"KST ka {f} dosje stilesh me {s} {s|stil|stile}; për të gjitha {b|duhet|duhen} {b} {b|bankë|banka} "
                  "stilesh. Pa4X mban {B} banka me nga {n} stile, {P} banka Pads, {K} banka Keyboard Sets dhe {MB} MB "
                  "samples.",
                  {{"f", str(styleFolders)},
                   {"s", str(styles)},
                   {"b", str(styleBanksNeeded)},
                   {"B", str(kPa4xStyleBanks)},
                   {"n", str(kPa4xBankItems)},
                   {"P", str(kPa4xPadBanks)},
                   {"K", str(kPa4xKeyboardSetBanks)},
                   {"MB", "1536"}},
                  CardColour::normal};
    if (haveStats) {
        card.resources = CardText{
            wholeSetFits(stats) ? "Sounds dhe samples e KST: {mb} MB, {n} {n|Sound|Sounds}. Nxënë në Pa4X, ndaj "
                                  "kalojnë të gjitha në çdo set."
                                : "Sounds dhe samples e KST: {mb} MB, {n} {n|Sound|Sounds}. Nuk nxënë të gjitha në "
                                  "Pa4X: çdo set merr vetëm ato që përdorin dosjet e tij.",
            {{"mb", megabytesText(stats.totalSampleBytes)}, {"n", str(stats.soundCount)}},
            CardColour::normal};
    }
    else if (state.statsComputing()) {
        card.resources = CardText{"Duke llogaritur Sounds dhe samples...", {}, CardColour::normal};
    }
    if (state.splitNote())
        card.splitNote = CardText{state.splitNote()->text, state.splitNote()->params, CardColour::orange};

    // A kind the template set has no bank for is left out of the new set: it takes no bank in the preview and counts
    // in no load, as the run leaves it out.
    const auto leftOut = [&state](std::string_view kind) { return state.templateHoldsBankOfKind(kind) == false; };
    std::vector<KstUsageRowRefs> setRows;
    std::vector<std::map<std::string, FolderBanks>> previews;
    for (int j = 1; j <= n; ++j) {
        KstUsageRowRefs written = state.rowsOfSet(j);
        std::erase_if(written, [&](const KstUsageRow* row) { return leftOut(row->kind); });
        setRows.push_back(std::move(written));
        previews.push_back(previewFolderBanks(setRows.back(), state.keepBankNames()));
    }

    for (std::string_view kind : kConversionKinds) {
        std::vector<const KstUsageRow*> ofKind;
        for (const KstUsageRow& row : rows)
            if (row.kind == kind)
                ofKind.push_back(&row);
        if (ofKind.empty())
            continue;
        FolderCardSection section;
        section.kind = kind;
        const bool kindLeftOut = leftOut(kind);
        // Until the template set is read, nobody knows whether pads and keyboard sets have a bank to go to.
        const bool templateUnknown = kind != "STYLE" && state.templateSetReading();
        const int bankCount = pa4xKindBanks(kind);
        int items = 0, need = 0;
        std::set<std::string> chosenKeys;
        for (const KstUsageRow* row : ofKind) {
            items += row->count;
            if (state.setOfFolder(row->kind, row->folder) != 0) {
                need += banksFor(row->count);
                chosenKeys.insert(folderKey(*row));
            }
        }
        section.header = {conversionKindLabel(kind) + " \u00b7 {f} dosje, {n} {n|element|elementë}",
                          {{"f", str(static_cast<int>(ofKind.size()))}, {"n", str(items)}},
                          CardColour::normal};
        const BankNumberTable& names = pa4xBankNumbers(kind);
        section.need = {
            "Të zgjedhurat duan {b} {b|bankë|banka}. Pa4X ka {B} banka me nga {n} vende ({first} … {last}).",
            {{"b", str(need)},
             {"B", str(bankCount)},
             {"n", str(kPa4xBankItems)},
             {"first", names.front().first},
             {"last", names.back().first}},
            CardColour::normal};
        // One text per output set, the later ones following the first on its line.
        std::vector<CardText> occupancy;
        for (int j = 1; j <= n; ++j) {
            std::set<std::string> used;
            for (const auto& [key, banks] : previews[j - 1])
                if (chosenKeys.count(key) && key.starts_with(std::string(kind) + "/"))
                    used.insert(banks.banks.begin(), banks.banks.end());
            occupancy.push_back({n > 1 ? "Seti {s}: {u} nga {B} banka të zëna" : "{u} nga {B} banka të zëna",
                                 {{"s", str(j)}, {"u", str(static_cast<int>(used.size()))}, {"B", str(bankCount)}},
                                 CardColour::normal,
                                 {}});
        }
        const bool overflows = !kindLeftOut && bankCount * n < need;
        section.occupancy = occupancy.front();
        section.occupancy.more.assign(occupancy.begin() + 1, occupancy.end());
        section.occupancy.colour = overflows ? CardColour::orange : CardColour::green;
        if (overflows) {
            const int sets = std::clamp((need + bankCount - 1) / bankCount, 2, 3);
            section.overflow = CardText{
                "Nuk nxënë të gjitha: ndaje në {s} sete ose shtyp Automatik.", {{"s", str(sets)}}, CardColour::orange};
        }
        if (kindLeftOut)
            section.templateNote = CardText{
                std::string(kNoTemplateBankTableText),
                noTemplateBankParams(kind == "PAD" ? KstBankKind::pads : KstBankKind::keyboardSets), CardColour::red};
        for (const KstUsageRow* row : ofKind) {
            FolderCardRow cardRow;
            cardRow.key = folderKey(*row);
            const int choice = state.setOfFolder(row->kind, row->folder);
            cardRow.ticked = choice != 0;
            cardRow.folder = row->folder;
            cardRow.count = row->count;
            cardRow.banks = banksFor(row->count);
            cardRow.sampleMegabytes = haveStats ? megabytesText(state.rowSampleBytes(*row)) : "\u2026";
            if (n > 1 && cardRow.ticked) {
                if (kind != "STYLE")
                    cardRow.setChoices.push_back(-1);
                for (int i = 1; i <= n; ++i)
                    cardRow.setChoices.push_back(i);
                cardRow.shownSet = std::clamp(choice, -1, n);
            }
            if (!cardRow.ticked) {
                cardRow.placement.push_back({"\u2014", {}, CardColour::normal});
            }
            else if (kindLeftOut) {
                cardRow.placement.push_back({"s'ka bankë te SET-i shabllon", {}, CardColour::red});
            }
            else if (templateUnknown) {
                cardRow.placement.push_back({"\u2026", {}, CardColour::normal});
            }
            else {
                for (int j = 1; j <= n; ++j) {
                    const auto found = previews[j - 1].find(cardRow.key);
                    if (found == previews[j - 1].end())
                        continue;
                    // One text per case, with the set named when there are several.
                    const bool named = n > 1;
                    const FolderBanks& banks = found->second;
                    const shell::TextParams params{{"s", str(j)},
                                                   {"b", shell::joined(banks.banks, ", ")},
                                                   {"n", str(banks.placed)},
                                                   {"m", str(row->count)}};
                    if (banks.placed == 0)
                        cardRow.placement.push_back({named ? "Seti {s}: s'ka bankë të lirë" : "s'ka bankë të lirë",
                                                     params,
                                                     CardColour::red,
                                                     {}});
                    else if (banks.placed >= row->count)
                        cardRow.placement.push_back({named ? "Seti {s}: {b}" : "{b}", params, CardColour::normal, {}});
                    else
                        cardRow.placement.push_back({named ? "Seti {s}: {b} ({n} nga {m}; të tjerat s'nxënë)"
                                                           : "{b} ({n} nga {m}; të tjerat s'nxënë)",
                                                     params,
                                                     CardColour::orange,
                                                     {}});
                }
            }
            section.rows.push_back(std::move(cardRow));
        }
        card.sections.push_back(std::move(section));
    }
    for (int i = 1; i <= n; ++i)
        card.loads.push_back(
            loadLine(i, computeOutputSetLoad(stats, state.numberedUsage(), setRows[i - 1]), haveStats));
    card.closing = {
        "Pads dhe Keyboard Sets \"Në çdo set\" kopjohen te çdo set, që stilet të gjejnë Pads e tyre. Çdo set "
        "ruhet më vete me SAVE.",
        {},
        CardColour::normal};
    return card;
}

} // namespace brovane::convert
