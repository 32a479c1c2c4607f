// The engine's unit initializations in their order. Programs call
// InitScriptEngine once before any binding unit registers, and
// DoneScriptEngine at the end (units finish in the reverse order).
#pragma once

void InitScriptEngine();
void DoneScriptEngine();
