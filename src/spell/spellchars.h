#pragma once

#include <cstdint>
#include <string>

// Letters and case of the spelling checker (Windows-1252).

// Upper case: a-z, 0xE0-0xFE (not 0xF0, 0xF7), 0x9A, 0x9C, 0xFF; others unchanged.
uint8_t FoldCase(uint8_t c);
std::string FoldWord(const std::string& w);
// Lower case: A-Z, 0xC0-0xDE (not 0xD0, 0xD7), 0x8A, 0x8C, 0x9F; others unchanged.
uint8_t LowerLetter(uint8_t c);

inline constexpr int kSpellLetterCount = 64;

// The character that a node's letter code stands for.
uint8_t SpellAlphabet(int code);
// The letter code of a character (either case).  Characters outside the
// alphabet get code 0, the code of "A".
int LetterCode(uint8_t c);
// True when the character has a letter code of its own (is "A"/"a" or another
// letter of the alphabet), i.e. can be stored in a dictionary as itself.
bool InSpellAlphabet(uint8_t c);
