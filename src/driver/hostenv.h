// The text that names the operating system in the banner.
#pragma once

#include <cstdint>
#include <string>

namespace tvx {

// What the three DOS queries answered.
struct DosAnswers {
  bool DrDosCarry;  // set: no DR-DOS
  uint8_t DrDosAL;
  uint8_t DrDosAH;
  uint8_t DosMajor;
  uint8_t DosMinor;
  uint16_t FourDosAX;
  uint8_t FourDosBL;
  uint8_t FourDosBH;
  uint8_t FourDosDL;
};

// The text the answers give, at most 40 characters.
std::string HostTextFromDos(const DosAnswers& answers);
// The banner's text on this host.
std::string HostEnvironmentText();

}  // namespace tvx
