// The mailer's configuration: where it lies, reading it with its includes
// into MailerConfig, and the expansion of "$P" and "$T" in configured paths.
#pragma once

#include <cstdint>
#include <string>

namespace tvx {

struct MailerConfig {
  std::string IncludeFile;
  std::string Mailer;
  std::string Outbound;
  std::string Inbound;
  std::string SecureInbound;
  std::string UnknownInbound;
  std::string FaxInbound;
  std::string Netmail;
  std::string RouteInfo;
  std::string Semaphor;
  std::string DefTransDir;
  std::string Nodelist;
  std::string CostDatFile;
  std::string MailFlag;
  std::string TranslatFile;
  std::string RequestCfg;
  std::string RequestFooter;
  std::string FailedReqFooter;
  std::string NoRequestBanner;
  std::string ReqProcessor;
  std::string LogFile;
  std::string CostLogFile;
  std::string PktViewer;
  std::string BbsViewer;
  uint8_t ComPort = 0;
  std::string MailExitExt;
  std::string Akas[40];
  uint8_t AkaCount = 0;
  std::string Sysop;
};

// Module state: the loaded configuration and the task number.
MailerConfig& Config();

// Start-up: the task number of the run, from TASK and "-N"
// (TaskNumberFromInputs).
void StartConfig(uint8_t task);

std::string MailerHomeDir();
// The home directory that a program path gives: its directory part without
// one trailing separator (the root "/" or "\" alone is kept).
std::string ProgramHomeDir(const std::string& programPath);
std::string TaskFileName(const std::string& base, const std::string& ext);
std::string LocateConfigFile();
// The main file of the last load, upper-cased; empty before a load.
std::string ConfigFileName();
void LoadMailerConfig(bool expandCostLog);
void ReadConfigFile(const std::string& name);
std::string ExpandPathTemplate(const std::string& pathTemplate, uint8_t task);

}  // namespace tvx
