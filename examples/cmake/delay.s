; delay.s: busy-waits as many rounds as A says.
        .module delay
        .export delay

        .text
delay::
        mov X, A
wait:   dec X
        jnz wait
        ret
