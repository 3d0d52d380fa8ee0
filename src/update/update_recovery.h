#pragma once

#include "context/launcher.h"

namespace rz {

// Takes back an update that an earlier visit left half done: a power cut or a killed launcher
// between the walk's first step and the commit or the revert leaves the update's journal in the
// install root. Every entry it names goes back to the installed version's backup (files the
// installed version did not have go), the prepared version is cancelled as a failed replacement
// cancels it, the journal ends, and the log says "Atualização interrompida: versão anterior
// restaurada". A journal that says the commit had begun finishes the commit instead. Nothing
// happens without a journal. False when a file could not be put back: the journal stays for the
// next visit, and this one must not start another update over it. Never throws.
bool RecuperarAtualizacaoInterrompida(Launcher& launcher) noexcept;

}  // namespace rz
