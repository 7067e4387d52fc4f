# Recipe of the ball call-out voices: one espeak-ng voice per list, spoken at these settings.
# Changing this file rebuilds every clip; nothing else does.
set(BINGO_VOICE_LISTS en es fr pt it)
set(BINGO_VOICE_en "en-us")
set(BINGO_VOICE_es "es")
set(BINGO_VOICE_fr "fr-fr")
set(BINGO_VOICE_pt "pt")
set(BINGO_VOICE_it "it")
set(BINGO_VOICE_SPEED 150)   # words per minute
set(BINGO_VOICE_PITCH 55)    # 0..99
set(BINGO_VOICE_AMPLITUDE 160)
set(BINGO_VOICE_FIRST 0)
set(BINGO_VOICE_LAST 75)
