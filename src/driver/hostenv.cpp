#include "driver/hostenv.h"

#include "platform/startup.h"
#include "support/text.h"

namespace tvx {

namespace {

constexpr size_t kMaxDrDosName = 25;

void Append(std::string& text, const std::string& more) {
  text = Cut(text + more, kMaxHostText);
}

std::string DrDosName(uint8_t code) {
  std::string name = "DR-DOS ";
  switch (code) {
    case 0x63: name += "3.41"; break;
    case 0x64: name += "3.42"; break;
    case 0x65: name += "5.00"; break;
    case 0x67: name += "6.00"; break;
    case 0x71: name += "6.0 Mar'93"; break;
    case 0x72: name = "Novell DOS 7.0"; break;
    default: break;  // 66h and codes the table does not know: the name alone
  }
  return Cut(name, kMaxDrDosName);
}

}  // namespace

std::string HostTextFromDos(const DosAnswers& answers) {
  std::string text;
  if (answers.DrDosCarry) {
    Append(text, "DOS " + IntToStr(answers.DosMajor) + "." + IntToStr(answers.DosMinor));
  } else {
    Append(text, DrDosName(answers.DrDosAL));
    if (answers.DrDosAH != 0x10) Append(text, ".mU");
  }
  if (answers.FourDosAX == 0x44DD) {
    Append(text, " + 4DOS " + IntToStr(answers.FourDosBL) + "." + IntToStr(answers.FourDosBH));
    if (answers.FourDosDL != 0) Append(text, " (" + IntToStr(answers.FourDosDL) + ")");
  }
  return text;
}

std::string HostEnvironmentText() {
  // The DOS queries exist only on DOS; elsewhere the host names itself.
  return Cut(platform::HostSystemText(), kMaxHostText);
}

}  // namespace tvx
