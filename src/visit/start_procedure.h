#pragma once

#include <string>
#include <vector>

#include "context/launcher.h"

namespace rz {

// Created afresh by every call of IniciarProcedimentos and used only by its worker.
struct StartContext {
  bool postInstall = false;
  bool alreadyRuvelina = false;
  std::string sArquivos;
};

// The window's creation handler: test mode from "ModoTeste.txt" beside the program, then the
// start procedure.
void FormCreate(Launcher& launcher);

// Reads the settings and starts the run sequence on a new worker; returns at once.
void IniciarProcedimentos(Launcher& launcher, bool postInstall);

// The run sequence, on the worker.
void ExecutarSequencia(Launcher& launcher, StartContext context);

// Opens the release database connection; sets offline when that fails.
void ConectarServidorWeb(Launcher& launcher);

// The programs a visit starts, in order, as paths in the install root: the downloader first,
// then those of the store module or of the install type.
std::vector<std::string> ProgramasDaVisita(const ProcessState& state);

// Starts the downloader and the suite's programs for this machine, elevated, not waited for.
void AbrirProgramas(Launcher& launcher);

// A first start: no install root, a program file not named Rizuviva_launcher.exe (the letters a
// to z compared without case), or an install root that an installation left unfinished.
bool PrimeiraInicializacao(const std::string& programPath);

}  // namespace rz
