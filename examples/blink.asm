; A small application for the board's PIC18F4550 to try the firmware upgrade with: it toggles
; RD0 in a loop. Its code starts at 0x1000, after the 4 KiB USB HID bootloader, and its
; configuration words lie at 0x300000, the two ranges the bootloader reports; the upgrade
; programs the code and leaves the configuration as the board has it.
;
; blink.hex is this file assembled with gputils: gpasm -o blink.hex blink.asm
        list    p=18f4550
        errorlevel -302, -1301
        #include <p18f4550.inc>

        config  FOSC = HSPLL_HS, PLLDIV = 5, CPUDIV = OSC1_PLL2, USBDIV = 2
        config  WDT = OFF, LVP = OFF, PBADEN = OFF, MCLRE = ON

counter equ     0x20

        org     0x1000
reset_vector:
        goto    main
        org     0x1008
high_isr:
        retfie  FAST
        org     0x1018
low_isr:
        retfie
main:
        clrf    TRISD
        clrf    LATD
loop:
        btg     LATD, 0
        call    delay
        bra     loop
delay:
        setf    counter
wait:
        decfsz  counter, F
        bra     wait
        return
        end
