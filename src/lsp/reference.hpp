// What the editor shows of the language itself: mnemonics, directives, registers.
#pragma once
