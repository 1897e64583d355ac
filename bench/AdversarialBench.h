#pragma once

// The service data path fed names chosen to collide in the list's index, next
// to ordinary names: names, each advertised rounds times, offered to the table
// of a list control. Prints adversarial.SET_ns_per_entry for the ordinary set
// and for names aimed at the former hash, at a key an attacker guesses (zero)
// and at the list's own key as if it had leaked, and each set's ratio to the
// ordinary one (near 1 when no choice of names costs more).
void MeasureAdversarialNames(int names, int rounds);
