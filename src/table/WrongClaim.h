#pragma once
// Why a press of the bingo button found nothing, so the notice can say it: no prize on the
// player's cards yet, or only prizes someone else has already won.

#include "rules/Carton.h"
#include "rules/ePremio.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class TableModel;
struct TableViews;

/// The prize the cards meet that is already taken, when every prize they meet is taken; the
/// most valuable one when several are (it is the one the player was most likely after).
/// Empty when the cards meet no prize at all.
std::optional<ePremio> TakenPrizeMet(const TableModel& model, const std::vector<const Carton*>& cards);

/// The notice's text for a wrong press: "<Prize> is already won" or "No prize on your cards yet".
/// `translate` turns a text code into the interface language.
std::string WrongClaimText(std::optional<ePremio> taken,
                           const std::function<std::string(const std::string&)>& translate);

/// Writes the reason for the player's cards into the wrong-claim notice (its "Texto" child),
/// replacing the fixed text, and traces it.
void ShowWrongClaimReason(TableViews& views, const TableModel& model);
