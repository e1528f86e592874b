loop: jmp loop
