// The page of `phm210-lab serve`: shows the meter live, and with the access
// token of the URL lets one run a titration, check an electrode and keep a
// record. Everything the server says is put in the page as text
// (textContent), never as markup: a record name or a problem text must not
// become part of the page.
'use strict';

// ---------------------------------------------------------------------------
// Texts, one table per language. The page follows the browser's language;
// a language without a table gets English.

const TEXTS = {
  en: {
    viewOnly: 'view only',
    liveChart: 'Readings',
    range5: '5 min',
    range30: '30 min',
    rangeAll: 'all',
    modeTitle: 'Mode',
    modeWatch: 'watch',
    modeTitration: 'titration',
    modeElectrode: 'electrode check',
    titrationTitle: 'Titration',
    electrodeTitle: 'Electrode check',
    titrantMolar: 'titrant (mol/L, optional)',
    sampleMl: 'sample (mL, optional)',
    buffers: 'buffers (e.g. 4.01,7.00,10.01 or auto)',
    bufferSet: 'buffer set',
    setDefault: 'default',
    setTechnical: 'technical',
    setNist: 'NIST',
    modeApply: 'Switch',
    modeNow: 'now: {mode}',
    volumeMl: 'volume (mL)',
    addPoint: 'Add point',
    undoPoint: 'Take last point back',
    volumeHint: 'Enter adds the point; "u" then Enter takes the last one back.',
    waitingStablePh: 'waiting for a stable pH…',
    waitingStableMv: 'waiting for a stable potential and temperature…',
    cancelWait: 'Cancel the wait',
    pointsTable: 'points',
    curvePh: 'pH',
    curveSlope: 'dpH/dV (pH/mL)',
    curveEquivalence: 'equivalence point',
    nextBuffer: 'Measure next buffer',
    recordTitle: 'Record',
    recordName: 'name',
    recordStart: 'Start',
    recordStop: 'Stop',
    recordNow: 'recording to {name}',
    recordNone: 'not recording',
    recordElectrode: 'the electrode check keeps no record',
    recordsTitle: 'Files of this session',
    recordsNone: 'none yet',
    stable: '✔ stable',
    unstable: '… not stable',
    agoSeconds: '{n} s ago',
    agoMinutes: '{n} min ago',
    meterNotAnswering: 'Meter not answering',
    meterPortLost: 'Port lost',
    noReading: 'no reading yet',
    meterUnreadable: 'The meter answers, but its replies cannot be read',
    lastValueSeconds: 'last value {n} s ago',
    lastValueMinutes: 'last value {n} min ago',
    phSpoken: 'pH {v}',
    sessionChanged: 'phm210-lab serve was started again: this is a new session, and this page no longer '
      + 'controls it. To control it, open the address serve printed at its start, with its new token.',
    tokenRefused: 'The token of this page is not this session’s: the page only shows. To control the '
      + 'session, open the address serve printed at its start, with its token.',
    linkLost: 'connection to phm210-lab lost, trying again…',
    badNumber: 'not a number: {text}',
    badName: 'a name: letters, digits, "-", "_", "."; up to 64; not starting with "."',
    refused: 'refused: {text}',
    axisTime: 'time',
    axisVolume: 'volume (mL)',
    pointValue: '{label}: {v}',
    volumeValue: '{v} mL',
    equivalence: 'equivalence point {i}',
    equivalenceValue: '{v} mL at pH {ph}',
    equivalenceNone: 'not found yet',
    gran: 'Gran estimate',
    pka: 'pKa (half equivalence)',
    concentration: 'concentration of the acid',
    concentrationValue: '{v} mol/L',
    fit: 'fit of the whole curve',
    fitValue: '{model}{pkas}, {c} mol/L, residual {rms} pH',
    modelStrong: 'strong acid',
    modelWeak1: 'weak acid, one proton',
    modelWeak2: 'weak acid, two protons',
    modelWeak3: 'weak acid, three protons',
    modelWeakN: 'weak acid, {n} protons',
    modelStrongBase: 'strong base',
    modelWeakBase1: 'weak base, one proton',
    modelWeakBase2: 'weak base, two protons',
    modelWeakBase3: 'weak base, three protons',
    modelWeakBaseN: 'weak base, {n} protons',
    concentrationBase: 'concentration of the base',
    noise: 'scatter of the readings',
    slope: 'slope',
    slopeValue: '{v} mV/pH ({p} %)',
    offset: 'offset at pH 7',
    zeroPoint: 'zero point',
    verdict: 'verdict',
    verdictGood: 'good',
    verdictWarn: 'usable, but check it soon',
    verdictWrongOrder: 'buffers in the wrong order',
    verdictCheckBuffers: 'check the buffers: the readings do not belong to them',
    verdictReplace: 'replace or clean the electrode',
    bufferDone: 'done',
    bufferWaiting: 'waiting',
    bufferNext: 'next',
    bufferUnknown: 'another buffer',
    // The server's refusals by their code; {names} are the refusal's values.
    'refusal:point-waits': 'the point at {volume_ml} mL waits for a stable pH; cancel the wait or let it end first',
    'refusal:buffer-waits': 'buffer {buffer} waits for a stable potential and temperature; cancel the wait or let it end first',
    'refusal:measuring': 'a point or a buffer is being measured; cancel the wait or let it end first',
    'refusal:not-titration': 'not in titration mode',
    'refusal:not-electrode': 'not in electrode mode',
    'refusal:volume-not-past-last': '{volume_ml} mL is not past the last point’s {last_ml} mL',
    'refusal:volume-out-of-range': 'the volume must be from 0 to 1000 mL',
    'refusal:no-point-to-undo': 'no point to take back',
    'refusal:every-buffer-measured': 'every buffer is measured; choose the mode again for another check',
    'refusal:nothing-waits': 'no point or buffer waits to become stable',
    'refusal:record-running': 'a record is being written; stop it first',
    'refusal:no-record-running': 'no record is being written',
    'refusal:electrode-no-record': 'the electrode check keeps no record',
    'refusal:record-exists': '{name} exists; give another name',
    'refusal:record-unwritable': 'cannot write {name}: {text}',
    'refusal:record-problem': 'the record could not be written: {text}',
    'refusal:record-name-bad': 'a name: letters, digits, "-", "_", "."; up to 64; not starting with "."',
    'refusal:amount-out-of-range': 'a concentration or volume must be above 0 and at most {most}',
    'refusal:buffers-missing': 'give the buffers, such as 4.01, 7.00, 10.01, or auto',
    'refusal:buffers-not-a-list': 'the buffers must be distinct pH values from 0 to 14, such as 4.01, 7.00, 10.01',
    'refusal:too-few-buffers': 'a slope needs at least two buffers',
    'refusal:buffers-problem': '{text}',
    'refusal:buffer-set-unknown': 'the buffer set is none of technical and NIST',
    'refusal:control-forbidden': 'this page may not control the session: open the address with its token again',
    'refusal:too-many-streams': 'this computer has {most} pages of this server open, the most it may; close one',
    'refusal:too-many-connections': 'this computer has {most} connections to this server open, the most it may; close some pages',
    'refusal:server-full': 'the server has {most} connections open, its most; try again later',
    // Why the analysis gives no figure, by the reason's code; {names} are
    // its values. A code with a `:acid` or `:base` form is said of the sample.
    'reason:fewer-points': 'fewer than {least_points} points',
    'reason:no-end-point': 'no end point was recognised',
    'reason:needs-titrant-and-sample': 'needs the titrant’s concentration and the sample’s volume',
    'reason:no-buffer-region': 'no buffer region before the first end point: a strong {analyte}, whose pH half-way '
      + 'to the end point is no pKa',
    'reason:buffer-region-short': 'the buffer region is cut short: a pKa near the start pH, which the pH half-way '
      + 'to the end point does not show (the fit gives it)',
    'reason:buffer-region-wider': 'the buffer region before the first end point is wider than one proton’s: '
      + 'probably the end point of several protons too close to be seen apart (the fit gives the pKa values)',
    'reason:buffer-region-unknown': 'too few points before the first end point to tell a buffer region '
      + '({least_points} are needed between a fifth and four fifths of its volume)',
    'reason:few-half-way-points': 'too few points around half the first end point’s volume '
      + '({least_points} are needed between a quarter and three quarters of it)',
    'reason:too-dilute': 'the acid is too dilute for its buffer: half-way to the end point it is mostly dissociated',
    'reason:first-end-point-several-protons': 'the first end point found is that of {protons} protons (by the fit): '
      + 'the first proton’s own is too close to it to be seen apart',
    'reason:first-end-point-several-protons-pka': 'the first end point found is that of {protons} protons (by the '
      + 'fit), so the pH half-way is no pKa (the fit gives them)',
    'reason:gran-needs-titrant-and-sample': 'a {analyte} whose pKa lies near its start needs the titrant’s '
      + 'concentration and the sample’s volume for its Gran function',
    'reason:gran-function-unknown': 'too few points before the first end point to tell which Gran function fits '
      + 'the {analyte}',
    'reason:gran-needs-sample': 'the Gran function of a strong {analyte} needs the sample’s volume',
    'reason:gran-few-points': 'fewer than {least_points} points between {from_percent} and {to_percent} % of the '
      + 'first end point’s volume',
    'reason:gran-not-falling': 'the Gran function does not fall towards the end point',
    'reason:gran-no-zero': 'the Gran line does not meet zero',
    'reason:no-model-fits': 'no model fits these points: the best, {model}, leaves {residual_rms_ph} pH RMS between '
      + 'the points and the curve, against a scatter of {noise_ph} pH',
    'reason:fit-no-convergence': 'the fit did not converge for any model (a strong acid, or one to three protons)',
    'reason:fit-unavailable': 'this build of phm210-lab has no curve fit',
    'reason:wait-stopped': 'stopped before stable',
    'reason:wait-cancelled': 'cancelled before stable',
    'reason:meter-not-answering': 'the meter does not answer ({queries} queries in a row without a reply)',
    'reason:not-stable': 'not stable within {timeout_s} s',
    'reason:no-table-value': 'the table of the pH {buffer_ph} buffer has no value at {temp_c} °C',
    'reason:buffer-fits-none': '{mv} mV at {temp_c} °C fits no buffer of the {set} set',
    'reason:buffer-not-clear': '{mv} mV at {temp_c} °C is not clearly either the pH {low_ph} or the pH {high_ph} '
      + 'buffer of the {set} set; name the buffers',
    'reason:buffer-again': '{mv} mV at {temp_c} °C is the pH {buffer_ph} buffer again',
    'reason:buffer-of-other-set': '{mv} mV at {temp_c} °C fits the pH {buffer_ph} buffer of the {set} set better '
      + 'than the pH {own_ph} buffer of the {own_set} set; a bottle of the other set?',
    'setName:technical': 'technical',
    'setName:nist': 'NIST',
  },
  fr: {
    viewOnly: 'consultation seule',
    liveChart: 'Mesures',
    range5: '5 min',
    range30: '30 min',
    rangeAll: 'tout',
    modeTitle: 'Mode',
    modeWatch: 'suivi',
    modeTitration: 'titrage',
    modeElectrode: 'contrôle d’électrode',
    titrationTitle: 'Titrage',
    electrodeTitle: 'Contrôle de l’électrode',
    titrantMolar: 'titrant (mol/L, facultatif)',
    sampleMl: 'prise d’essai (mL, facultatif)',
    buffers: 'tampons (p. ex. 4,01;7,00;10,01 ou auto)',
    bufferSet: 'série de tampons',
    setDefault: 'par défaut',
    setTechnical: 'techniques',
    setNist: 'NIST',
    modeApply: 'Changer',
    modeNow: 'actuel : {mode}',
    volumeMl: 'volume (mL)',
    addPoint: 'Ajouter le point',
    undoPoint: 'Retirer le dernier point',
    volumeHint: 'Entrée ajoute le point ; « u » puis Entrée retire le dernier.',
    waitingStablePh: 'attente d’un pH stable…',
    waitingStableMv: 'attente d’un potentiel et d’une température stables…',
    cancelWait: 'Annuler l’attente',
    pointsTable: 'points',
    curvePh: 'pH',
    curveSlope: 'dpH/dV (pH/mL)',
    curveEquivalence: 'point d’équivalence',
    nextBuffer: 'Mesurer le tampon suivant',
    recordTitle: 'Enregistrement',
    recordName: 'nom',
    recordStart: 'Démarrer',
    recordStop: 'Arrêter',
    recordNow: 'enregistrement dans {name}',
    recordNone: 'pas d’enregistrement',
    recordElectrode: 'le contrôle d’électrode ne s’enregistre pas',
    recordsTitle: 'Fichiers de cette session',
    recordsNone: 'aucun pour l’instant',
    stable: '✔ stable',
    unstable: '… instable',
    agoSeconds: 'il y a {n} s',
    agoMinutes: 'il y a {n} min',
    meterNotAnswering: 'Le pH-mètre ne répond pas',
    meterPortLost: 'Port perdu',
    noReading: 'pas encore de mesure',
    meterUnreadable: 'Le pH-mètre répond, mais ses réponses sont illisibles',
    lastValueSeconds: 'dernière valeur il y a {n} s',
    lastValueMinutes: 'dernière valeur il y a {n} min',
    phSpoken: 'pH {v}',
    sessionChanged: 'phm210-lab serve a été relancé : c’est une nouvelle session, et cette page ne la '
      + 'pilote plus. Pour la piloter, ouvrez l’adresse affichée par serve à son démarrage, avec son '
      + 'nouveau jeton.',
    tokenRefused: 'Le jeton de cette page n’est pas celui de cette session : la page ne fait qu’afficher. '
      + 'Pour piloter la session, ouvrez l’adresse affichée par serve à son démarrage, avec son jeton.',
    linkLost: 'liaison avec phm210-lab perdue, nouvel essai…',
    badNumber: 'pas un nombre : {text}',
    badName: 'un nom : lettres, chiffres, « - », « _ », « . » ; 64 au plus ; pas de « . » au début',
    refused: 'refusé : {text}',
    axisTime: 'temps',
    axisVolume: 'volume (mL)',
    pointValue: '{label}\u00a0: {v}',
    volumeValue: '{v} mL',
    equivalence: 'point d’équivalence {i}',
    equivalenceValue: '{v} mL à pH {ph}',
    equivalenceNone: 'pas encore trouvé',
    gran: 'estimation de Gran',
    pka: 'pKa (demi-équivalence)',
    concentration: 'concentration de l’acide',
    concentrationValue: '{v} mol/L',
    fit: 'ajustement de la courbe entière',
    fitValue: '{model}{pkas}, {c} mol/L, résidu {rms} pH',
    modelStrong: 'acide fort',
    modelWeak1: 'acide faible, un proton',
    modelWeak2: 'acide faible, deux protons',
    modelWeak3: 'acide faible, trois protons',
    modelWeakN: 'acide faible, {n} protons',
    modelStrongBase: 'base forte',
    modelWeakBase1: 'base faible, un proton',
    modelWeakBase2: 'base faible, deux protons',
    modelWeakBase3: 'base faible, trois protons',
    modelWeakBaseN: 'base faible, {n} protons',
    concentrationBase: 'concentration de la base',
    noise: 'dispersion des mesures',
    slope: 'pente',
    slopeValue: '{v} mV/pH ({p} %)',
    offset: 'décalage à pH 7',
    zeroPoint: 'point zéro',
    verdict: 'verdict',
    verdictGood: 'bonne',
    verdictWarn: 'utilisable, à vérifier bientôt',
    verdictWrongOrder: 'tampons dans le mauvais ordre',
    verdictCheckBuffers: 'vérifier les tampons : les mesures ne leur correspondent pas',
    verdictReplace: 'électrode à nettoyer ou à remplacer',
    bufferDone: 'fait',
    bufferWaiting: 'en attente',
    bufferNext: 'suivant',
    bufferUnknown: 'un autre tampon',
    'refusal:point-waits': 'le point à {volume_ml} mL attend un pH stable ; annulez l’attente ou laissez-la finir',
    'refusal:buffer-waits': 'le tampon {buffer} attend un potentiel et une température stables ; annulez l’attente ou laissez-la finir',
    'refusal:measuring': 'un point ou un tampon est en cours de mesure ; annulez l’attente ou laissez-la finir',
    'refusal:not-titration': 'pas en mode titrage',
    'refusal:not-electrode': 'pas en mode électrode',
    'refusal:volume-not-past-last': '{volume_ml} mL ne dépasse pas les {last_ml} mL du dernier point',
    'refusal:volume-out-of-range': 'le volume doit être compris entre 0 et 1000 mL',
    'refusal:no-point-to-undo': 'aucun point à reprendre',
    'refusal:every-buffer-measured': 'tous les tampons sont mesurés ; choisissez de nouveau le mode pour un autre contrôle',
    'refusal:nothing-waits': 'aucun point ni tampon n’attend la stabilité',
    'refusal:record-running': 'un enregistrement est en cours ; arrêtez-le d’abord',
    'refusal:no-record-running': 'aucun enregistrement en cours',
    'refusal:electrode-no-record': 'le contrôle de l’électrode ne garde pas d’enregistrement',
    'refusal:record-exists': '{name} existe déjà ; choisissez un autre nom',
    'refusal:record-unwritable': 'impossible d’écrire {name} : {text}',
    'refusal:record-problem': 'l’enregistrement n’a pas pu être écrit : {text}',
    'refusal:record-name-bad': 'un nom : lettres, chiffres, « - », « _ », « . » ; 64 au plus ; pas de « . » au début',
    'refusal:amount-out-of-range': 'une concentration ou un volume doit être supérieur à 0 et au plus {most}',
    'refusal:buffers-missing': 'indiquez les tampons, par exemple 4,01, 7,00, 10,01, ou auto',
    'refusal:buffers-not-a-list': 'les tampons doivent être des pH distincts de 0 à 14, par exemple 4,01, 7,00, 10,01',
    'refusal:too-few-buffers': 'une pente demande au moins deux tampons',
    'refusal:buffers-problem': '{text}',
    'refusal:buffer-set-unknown': 'la série de tampons n’est ni technique ni NIST',
    'refusal:control-forbidden': 'cette page ne peut pas piloter la session : rouvrez l’adresse avec son jeton',
    'refusal:too-many-streams': 'cet ordinateur a déjà {most} pages de ce serveur ouvertes, le maximum ; fermez-en une',
    'refusal:too-many-connections': 'cet ordinateur a déjà {most} connexions à ce serveur, le maximum ; fermez quelques pages',
    'refusal:server-full': 'le serveur a {most} connexions ouvertes, son maximum ; réessayez plus tard',
    'reason:fewer-points': 'moins de {least_points} points',
    'reason:no-end-point': 'aucun point d’équivalence reconnu',
    'reason:needs-titrant-and-sample': 'il faut la concentration du titrant et le volume de la prise d’essai',
    'reason:no-buffer-region:acid': 'pas de zone tampon avant le premier point d’équivalence : un acide fort, dont '
      + 'le pH à la demi-équivalence n’est pas un pKa',
    'reason:no-buffer-region:base': 'pas de zone tampon avant le premier point d’équivalence : une base forte, dont '
      + 'le pH à la demi-équivalence n’est pas un pKa',
    'reason:buffer-region-short': 'la zone tampon est écourtée : un pKa proche du pH de départ, que le pH à la '
      + 'demi-équivalence ne montre pas (l’ajustement le donne)',
    'reason:buffer-region-wider': 'la zone tampon avant le premier point d’équivalence est plus large que celle '
      + 'd’un proton : sans doute l’équivalence de plusieurs protons trop proches pour être séparés '
      + '(l’ajustement donne les pKa)',
    'reason:buffer-region-unknown': 'trop peu de points avant le premier point d’équivalence pour reconnaître une '
      + 'zone tampon (il en faut {least_points} entre le cinquième et les quatre cinquièmes de son volume)',
    'reason:few-half-way-points': 'trop peu de points autour de la moitié du volume du premier point d’équivalence '
      + '(il en faut {least_points} entre le quart et les trois quarts de ce volume)',
    'reason:too-dilute': 'l’acide est trop dilué pour son tampon : à la demi-équivalence, il est presque '
      + 'entièrement dissocié',
    'reason:first-end-point-several-protons': 'le premier point d’équivalence trouvé est celui de {protons} protons '
      + '(d’après l’ajustement) : celui du premier proton en est trop proche pour être séparé',
    'reason:first-end-point-several-protons-pka': 'le premier point d’équivalence trouvé est celui de {protons} '
      + 'protons (d’après l’ajustement) : le pH à la demi-équivalence n’est donc pas un pKa (l’ajustement les donne)',
    'reason:gran-needs-titrant-and-sample:acid': 'un acide dont le pKa est proche du début demande la concentration '
      + 'du titrant et le volume de la prise d’essai pour sa fonction de Gran',
    'reason:gran-needs-titrant-and-sample:base': 'une base dont le pKa est proche du début demande la concentration '
      + 'du titrant et le volume de la prise d’essai pour sa fonction de Gran',
    'reason:gran-function-unknown:acid': 'trop peu de points avant le premier point d’équivalence pour savoir '
      + 'quelle fonction de Gran convient à l’acide',
    'reason:gran-function-unknown:base': 'trop peu de points avant le premier point d’équivalence pour savoir '
      + 'quelle fonction de Gran convient à la base',
    'reason:gran-needs-sample:acid': 'la fonction de Gran d’un acide fort demande le volume de la prise d’essai',
    'reason:gran-needs-sample:base': 'la fonction de Gran d’une base forte demande le volume de la prise d’essai',
    'reason:gran-few-points': 'moins de {least_points} points entre {from_percent} et {to_percent} % du volume du '
      + 'premier point d’équivalence',
    'reason:gran-not-falling': 'la fonction de Gran ne décroît pas vers le point d’équivalence',
    'reason:gran-no-zero': 'la droite de Gran ne coupe pas zéro',
    'reason:no-model-fits': 'aucun modèle ne suit ces points : le meilleur, {model}, laisse un écart quadratique '
      + 'moyen de {residual_rms_ph} pH entre les points et la courbe, pour une dispersion de {noise_ph} pH',
    'reason:fit-no-convergence': 'l’ajustement ne converge pour aucun modèle (acide fort, ou un à trois protons)',
    'reason:fit-unavailable': 'cette version de phm210-lab n’a pas d’ajustement de courbe',
    'reason:wait-stopped': 'arrêté avant d’être stable',
    'reason:wait-cancelled': 'annulé avant d’être stable',
    'reason:meter-not-answering': 'l’appareil ne répond pas ({queries} demandes de suite sans réponse)',
    'reason:not-stable': 'pas stable en {timeout_s} s',
    'reason:no-table-value': 'la table du tampon pH {buffer_ph} n’a pas de valeur à {temp_c} °C',
    'reason:buffer-fits-none': '{mv} mV à {temp_c} °C ne correspond à aucun tampon de la série {set}',
    'reason:buffer-not-clear': '{mv} mV à {temp_c} °C n’est clairement ni le tampon pH {low_ph} ni le tampon '
      + 'pH {high_ph} de la série {set} ; nommez les tampons',
    'reason:buffer-again': '{mv} mV à {temp_c} °C est de nouveau le tampon pH {buffer_ph}',
    'reason:buffer-of-other-set': '{mv} mV à {temp_c} °C correspond mieux au tampon pH {buffer_ph} de la série '
      + '{set} qu’au tampon pH {own_ph} de la série {own_set} ; un flacon de l’autre série ?',
    'setName:technical': 'technique',
    'setName:nist': 'NIST',
  },
};

const LANGUAGE = (navigator.language || 'en').slice(0, 2).toLowerCase();
const T = TEXTS[LANGUAGE] || TEXTS.en;

// A text of the table with its {names} filled in.
function text(key, values = {}) {
  const template = T[key] ?? TEXTS.en[key] ?? key;
  return template.replace(/\{(\w+)\}/g, (_, name) => String(values[name] ?? ''));
}

// Number formats are made once per number of decimals: making one is slow,
// and the digits change every second.
const numberFormats = new Map();
function formatNumber(value, decimals) {
  if (typeof value !== 'number' || !Number.isFinite(value)) return '–';
  const places = Math.max(0, Math.min(decimals, 10));
  if (!numberFormats.has(places)) numberFormats.set(places, makeNumberFormat(places));
  return numberFormats.get(places).format(value);
}

// "-0" says nothing a reader can use: -0.2 mV shows as 0 where the browser
// knows how (older browsers refuse the option, and keep their "-0").
function makeNumberFormat(places) {
  const locale = T === TEXTS.en ? 'en' : LANGUAGE;
  const options = { minimumFractionDigits: places, maximumFractionDigits: places };
  try {
    return new Intl.NumberFormat(locale, { ...options, signDisplay: 'negative' });
  } catch (error) {
    return new Intl.NumberFormat(locale, options);
  }
}

// A number as short as it can be written, with the page's decimal mark and
// no grouping (a volume of 1000 mL stays one word).
function formatShortest(value) {
  if (!Number.isFinite(value)) return '–';
  const locale = T === TEXTS.en ? 'en' : LANGUAGE;
  return new Intl.NumberFormat(locale, { maximumFractionDigits: 6, useGrouping: false }).format(value);
}

// Decimals that show an uncertainty with two significant digits, and the
// value to the same place: 25.000 ± 0.015, as `analyse` writes it; none for
// an uncertainty that is no positive finite number.
function decimalsFor(uncertainty) {
  if (typeof uncertainty !== 'number' || !Number.isFinite(uncertainty) || !(uncertainty > 0)) return null;
  return Math.min(15, Math.max(0, 1 - Math.floor(Math.log10(uncertainty))));
}

// "VALUE ± UNCERTAINTY" in the page's numbers; the value alone, to
// `fallbackDecimals`, without a usable uncertainty. No-break spaces keep a
// figure on one line: a value at a line's end with its uncertainty on the
// next reads as two figures.
function formatUncertain(value, uncertainty, fallbackDecimals = 2) {
  const places = decimalsFor(uncertainty);
  if (places === null) return formatNumber(value, fallbackDecimals);
  return `${formatNumber(value, places)}\u00a0±\u00a0${formatNumber(uncertainty, places)}`;
}

// How the fit's model reads: "strong acid", "weak acid, two protons", and
// the same of a base titrated with an acid.
function modelText(fit) {
  const base = typeof fit.model === 'string' && fit.model.endsWith('base') ? 'Base' : '';
  if (fit.model === 'strong acid' || fit.model === 'strong base') return text(`modelStrong${base}`);
  const protons = Array.isArray(fit.pkas) && fit.pkas.length ? fit.pkas.length : fit.protons;
  return [1, 2, 3].includes(protons) ? text(`modelWeak${base}${protons}`) : text(`modelWeak${base}N`, { n: protons });
}

// What a person types: "12,5" and "12.5" alike, as French keyboards give a
// comma. Anything else is not a number.
function parseTyped(typed) {
  const cleaned = typed.trim().replace(',', '.');
  if (!/^[+-]?(\d+\.?\d*|\.\d+)$/.test(cleaned)) return null;
  const value = Number(cleaned);
  return Number.isFinite(value) ? value : null;
}

// ---------------------------------------------------------------------------
// The server. The token comes in the address the teacher opens; it goes with
// every request so that the server knows this page may act. The page keeps
// it for this tab (a reload keeps control) and takes it out of the address
// at once: a page projected for the room must not show it, since whoever
// reads it controls the session.

const TOKEN_KEY = 'phm210-token';

function takeToken() {
  const query = new URLSearchParams(location.search);
  const given = query.get('token');
  let kept = '';
  try {
    kept = sessionStorage.getItem(TOKEN_KEY) || '';
  } catch (error) {
    kept = '';
  }
  if (given === null) return kept;
  try {
    sessionStorage.setItem(TOKEN_KEY, given);
  } catch (error) {
    // Without storage the token lives as long as the page; a reload asks
    // for the address again.
  }
  query.delete('token');
  const rest = query.toString();
  history.replaceState(null, '', location.pathname + (rest ? `?${rest}` : '') + location.hash);
  return given;
}

const TOKEN = takeToken();

// Whether this tab's token gave control before: a token that did and no
// longer does belongs to a session that ended (serve was started again),
// not to an address mistyped.
const CONTROLLED_KEY = 'phm210-token-controlled';

function tokenControlledBefore() {
  try {
    return Boolean(TOKEN) && sessionStorage.getItem(CONTROLLED_KEY) === TOKEN;
  } catch (error) {
    return false;
  }
}

function rememberControl() {
  try {
    sessionStorage.setItem(CONTROLLED_KEY, TOKEN);
  } catch (error) {
    // Without storage a reload cannot tell an old session's token from a
    // wrong one; this page still can, while it lives.
  }
}

function requestHeaders(extra = {}) {
  return TOKEN ? { 'X-Access-Token': TOKEN, ...extra } : extra;
}

// A refusal in the page's language: the sentence of its code with its
// values in the page's numbers; the server's English text for a code the
// page does not know (a newer server), the status without either.
function refusalText(answer, status) {
  if (!answer || typeof answer !== 'object') return String(status);
  const key = `refusal:${answer.code}`;
  if (typeof answer.code === 'string' && (key in T || key in TEXTS.en)) {
    const values = {};
    for (const [name, value] of Object.entries(answer.values ?? {})) {
      values[name] = typeof value === 'number' ? formatShortest(value) : String(value).slice(0, 200);
    }
    return text(key, values);
  }
  return typeof answer.error === 'string' ? answer.error : String(status);
}

async function getState() {
  const response = await fetch('api/state', { headers: requestHeaders(), cache: 'no-store' });
  if (!response.ok) throw new Error(`state: ${response.status}`);
  return response.json();
}

// Posts an action; a refusal is shown with the server's own reason.
async function post(path, body = {}) {
  let response;
  try {
    response = await fetch(path, {
      method: 'POST',
      headers: requestHeaders({ 'Content-Type': 'application/json' }),
      body: JSON.stringify(body),
    });
  } catch (error) {
    showMessage(text('linkLost'));
    return null;
  }
  let answer = null;
  try {
    answer = await response.json();
  } catch (error) {
    answer = null;
  }
  if (!response.ok) {
    showMessage(text('refused', { text: refusalText(answer, response.status) }));
    return null;
  }
  showMessage('');
  return answer || {};
}

// ---------------------------------------------------------------------------
// What the page knows. Only the server's events change it; the page draws
// from it.

const MAX_HISTORY = 100000;  // a day at one reading a second, then the oldest go
const page = {
  control: false,
  meter: 'ok',
  mode: 'watch',
  interval: 1,
  reading: null,
  readingAge: null,       // seconds old when received
  readingReceived: 0,     // performance.now() then
  history: [],            // {seq, x: elapsed_s, ph, mv, temp_c}
  historyLoading: false,  // the session's history on its way from the server
  heldReadings: [],       // readings come meanwhile, added after it
  rangeSeconds: 300,
  points: [],
  analysis: null,
  titration: { busy: false, problem: null },
  electrode: null,
  record: null,
  recordProblem: null,
  records: [],
  linkUp: true,
  hadControl: false,      // this page controlled the session once
  controlLost: null,      // the text that says why the token no longer controls
};

const $ = (id) => document.getElementById(id);

function setText(id, value) {
  $(id).textContent = value;
}

function showMessage(message) {
  const element = $('message');
  element.textContent = message;
  element.hidden = message === '';
}

// ---------------------------------------------------------------------------
// The digits.

function isStale() {
  if (page.meter !== 'ok' || !page.reading) return true;
  // A reading several intervals old no longer says what is in the beaker.
  return currentAge() > Math.max(5, 3 * page.interval);
}

function currentAge() {
  if (page.readingAge === null) return null;
  return page.readingAge + (performance.now() - page.readingReceived) / 1000;
}

// The age of the digits shown. Once they are no longer current, they are
// the last value the meter gave: said so, as the age of a sample that had
// no value would tell nothing.
function ageText(age, stale) {
  if (age === null) return '';
  const [seconds, minutes] = stale ? ['lastValueSeconds', 'lastValueMinutes'] : ['agoSeconds', 'agoMinutes'];
  if (age < 120) return text(seconds, { n: Math.max(0, Math.round(age)) });
  return text(minutes, { n: Math.round(age / 60) });
}

const METER_TEXTS = {
  'not-answering': 'meterNotAnswering', unreadable: 'meterUnreadable', 'port-lost': 'meterPortLost',
};

function drawReading() {
  const reading = page.reading;
  setText('ph', formatNumber(reading?.ph, 2));
  setText('mv', formatNumber(reading?.mv, 0));
  setText('temp', formatNumber(reading?.temp_c, 1));
  const stableMark = $('stable');
  stableMark.textContent = reading ? text(reading.stable ? 'stable' : 'unstable') : text('noReading');
  stableMark.classList.toggle('is-stable', Boolean(reading?.stable));
  drawAge();
  const meterText = METER_TEXTS[page.meter];
  $('meter-state').hidden = !meterText;
  if (meterText) setText('meter-state', text(meterText));
  speakReading();
}

function drawAge() {
  const stale = isStale();
  // No value yet (a meter silent from the start): nothing has an age.
  const known = hasValues(page.reading);
  setText('age', known ? ageText(currentAge(), stale) : (page.reading ? text('noReading') : ''));
  $('reading').classList.toggle('stale', stale);
}

// Screen readers hear the pH when it changes, at most once in a few
// seconds: every reading read out would leave the reader nothing else.
// The last change within the pause is said at its end.
const SPOKEN_PAUSE_MS = 5000;
const spoken = { text: '', at: -Infinity, timer: null };

function speakReading() {
  const reading = page.reading;
  if (typeof reading?.ph !== 'number' || isStale()) return;
  const wanted = text('phSpoken', { v: formatNumber(reading.ph, 2) });
  if (wanted === spoken.text || spoken.timer !== null) return;
  const wait = spoken.at + SPOKEN_PAUSE_MS - performance.now();
  if (wait > 0) {
    spoken.timer = setTimeout(() => {
      spoken.timer = null;
      speakReading();
    }, wait);
    return;
  }
  spoken.text = wanted;
  spoken.at = performance.now();
  setText('ph-spoken', wanted);
}

// ---------------------------------------------------------------------------
// The live chart: pH and mV against the session's time, the last minutes or
// all of what this page has seen.

function clockText(seconds) {
  const whole = Math.max(0, Math.round(seconds));
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  const s = String(whole % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`;
}

// The charts' axes write numbers the page's way too.
const CHART_LOCALE = T === TEXTS.en ? 'en' : LANGUAGE;

// An axis's numbers through the page's own formatter, with the decimals its
// step needs: 0.25 apart needs two, 5 apart none.
function tickText(value, index, ticks) {
  return formatNumber(value, stepDecimals(ticks));
}

function stepDecimals(ticks) {
  const step = ticks.length > 1 ? Math.abs(ticks[1].value - ticks[0].value) : 0;
  if (!(step > 0)) return 0;
  // Four digits drop the float's noise (0.30000000000000004 - 0.1).
  const written = step.toPrecision(4);
  if (written.includes('e')) return Math.ceil(-Math.log10(step)) + 3;
  const fraction = written.includes('.') ? written.split('.')[1].replace(/0+$/, '') : '';
  return fraction.length;
}

// The time axis steps by whole seconds or minutes, chosen from the span it
// shows: a step under a second writes a second twice ("0:01 0:01 0:02").
const TIME_STEPS = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400];
const MOST_TIME_STEPS = 6;

function timeStep(spanSeconds) {
  const fits = TIME_STEPS.find((step) => spanSeconds / step <= MOST_TIME_STEPS);
  return fits ?? Math.ceil(spanSeconds / MOST_TIME_STEPS / 86400) * 86400;
}

// The live chart's lines each to the digits' decimals.
const LIVE_DECIMALS = { ph: 2, mv: 0, temp: 1 };

// A value axis shows while one of its lines does: Chart.js gives each axis
// on a side its share of the chart's width, shown or not, and a phone's
// chart split in three has no room for a title beside the labels. Narrower
// shares than this (all three lines on a phone) go without titles: the
// legend names the lines.
const TITLED_AXIS_PX = 72;

function fitValueAxes(chart) {
  const scales = chart.options.scales;
  const ids = Object.keys(LIVE_DECIMALS);
  const shown = ids.filter((id) =>
    chart.data.datasets.some((dataset, index) => dataset.yAxisID === id && chart.isDatasetVisible(index)));
  const titled = chart.width / 2 / Math.max(1, shown.length) >= TITLED_AXIS_PX;
  for (const id of ids) {
    scales[id].display = shown.includes(id);
    scales[id].title.display = titled;
  }
}

let liveChart = null;
let curveChart = null;

function makeLiveChart() {
  liveChart = new Chart($('live-chart'), {
    type: 'line',
    data: {
      datasets: [
        { label: 'pH', data: [], yAxisID: 'ph', borderColor: '#0044aa', backgroundColor: '#0044aa',
          pointRadius: 0, borderWidth: 3, parsing: { yAxisKey: 'ph' } },
        { label: 'mV', data: [], yAxisID: 'mv', borderColor: '#b35900', backgroundColor: '#b35900',
          pointRadius: 0, borderWidth: 2, parsing: { yAxisKey: 'mv' } },
        // Hidden until its legend entry is clicked: three scales at once
        // crowd a phone's chart.
        { label: '°C', data: [], yAxisID: 'temp', borderColor: '#7a1fa2', backgroundColor: '#7a1fa2',
          pointRadius: 0, borderWidth: 2, parsing: { yAxisKey: 'temp_c' }, hidden: true },
      ],
    },
    options: {
      locale: CHART_LOCALE,
      animation: false,
      maintainAspectRatio: false,
      normalized: true,
      spanGaps: false,
      scales: {
        // Labels only at whole steps: the ends of the range fall anywhere.
        x: { type: 'linear', title: { display: true, text: text('axisTime') },
             ticks: { callback: (value) => clockText(value), maxTicksLimit: 8, includeBounds: false } },
        ph: { position: 'left', title: { display: true, text: 'pH' }, ticks: { callback: tickText } },
        mv: { position: 'right', title: { display: true, text: 'mV' },
              grid: { drawOnChartArea: false }, ticks: { callback: tickText } },
        temp: { position: 'right', display: false, title: { display: true, text: '°C' },
                grid: { drawOnChartArea: false }, ticks: { callback: tickText } },
      },
      onResize: (chart) => fitValueAxes(chart),
      plugins: {
        legend: {
          onClick(event, item, legend) {
            Chart.defaults.plugins.legend.onClick.call(this, event, item, legend);
            fitValueAxes(legend.chart);
            legend.chart.update('none');
          },
        },
        tooltip: {
          callbacks: {
            title: (items) => clockText(items[0].parsed.x),
            label: (item) => text('pointValue', {
              label: item.dataset.label, v: formatNumber(item.parsed.y, LIVE_DECIMALS[item.dataset.yAxisID]) }),
          },
        },
      },
    },
  });
  // Made at its first size, before any resize: fitted now.
  fitValueAxes(liveChart);
  liveChart.update('none');
}

function addToHistory(reading) {
  if (!reading || typeof reading.elapsed_s !== 'number' || typeof reading.seq !== 'number') return;
  if (page.historyLoading) {
    page.heldReadings.push(reading);
    return;
  }
  const last = page.history[page.history.length - 1];
  if (last && reading.seq <= last.seq) return;  // already had, from the history or before a reconnect
  page.history.push({ seq: reading.seq, x: reading.elapsed_s, ph: reading.ph ?? null,
                     mv: reading.mv ?? null, temp_c: reading.temp_c ?? null });
  if (page.history.length > MAX_HISTORY) page.history.splice(0, page.history.length - MAX_HISTORY);
}

// The server's history of the session, lists per key, as the chart's
// samples; none when it is not such an object.
function historySamples(history) {
  const seqs = history?.seq;
  if (!Array.isArray(seqs)) return null;
  const column = (key) => (Array.isArray(history[key]) ? history[key] : []);
  const [xs, phs, mvs, temps] = ['elapsed_s', 'ph', 'mv', 'temp_c'].map(column);
  const value = (list, i) => (typeof list[i] === 'number' ? list[i] : null);
  const samples = [];
  seqs.forEach((seq, i) => {
    if (typeof seq !== 'number' || typeof xs[i] !== 'number') return;
    if (samples.length && seq <= samples[samples.length - 1].seq) return;
    samples.push({ seq, x: xs[i], ph: value(phs, i), mv: value(mvs, i), temp_c: value(temps, i) });
  });
  return samples.slice(-MAX_HISTORY);
}

// The whole session so far, read on each (re)connection before the stream's
// readings are followed: the readings that come meanwhile wait, and are added
// after it, each once (by seq). Without an answer the page keeps what it has.
async function loadHistory() {
  page.historyLoading = true;
  page.heldReadings = [];
  try {
    const response = await fetch('api/history', { headers: requestHeaders(), cache: 'no-store' });
    if (!response.ok) throw new Error(`history: ${response.status}`);
    const samples = historySamples(await response.json());
    if (samples) page.history = samples;
  } catch (error) {
    // The stream's readings still come; the chart starts from them.
  }
  page.historyLoading = false;
  const held = page.heldReadings;
  page.heldReadings = [];
  for (const reading of held) addToHistory(reading);
  drawLiveChart();
}

function drawLiveChart() {
  if (!liveChart) return;
  const history = page.history;
  const latest = history.length ? history[history.length - 1].x : 0;
  const from = page.rangeSeconds > 0 ? latest - page.rangeSeconds : -Infinity;
  const shown = history.filter((sample) => sample.x >= from);
  for (const dataset of liveChart.data.datasets) dataset.data = shown;
  const x = liveChart.options.scales.x;
  x.min = page.rangeSeconds > 0 ? Math.max(0, from) : undefined;
  // At least a second shown: the first reading alone has no span.
  const first = x.min ?? (shown.length ? shown[0].x : 0);
  x.max = history.length ? Math.max(latest, first + 1) : undefined;
  x.ticks.stepSize = timeStep((x.max ?? first + 1) - first);
  liveChart.update('none');
}

// ---------------------------------------------------------------------------
// The titration: its points, the curve and its slope, what the analysis found.

// The slope between neighbouring points, at the middle of their volumes: the
// peak of dpH/dV marks the equivalence point.
function slopePoints(points) {
  const sorted = points
    .filter((point) => typeof point.volume_ml === 'number' && typeof point.ph === 'number')
    .sort((a, b) => a.volume_ml - b.volume_ml);
  const slopes = [];
  for (let i = 1; i < sorted.length; ++i) {
    const dv = sorted[i].volume_ml - sorted[i - 1].volume_ml;
    if (dv > 0) {
      slopes.push({ x: (sorted[i].volume_ml + sorted[i - 1].volume_ml) / 2,
                    y: (sorted[i].ph - sorted[i - 1].ph) / dv });
    }
  }
  return slopes;
}

function equivalencePoints(analysis) {
  return Array.isArray(analysis?.equivalence_points) ? analysis.equivalence_points : [];
}

function makeCurveChart() {
  curveChart = new Chart($('curve-chart'), {
    type: 'scatter',
    data: {
      datasets: [
        { label: text('curvePh'), data: [], yAxisID: 'ph', showLine: true, borderColor: '#0044aa',
          backgroundColor: '#0044aa', pointRadius: 4, borderWidth: 2 },
        { label: text('curveSlope'), data: [], yAxisID: 'slope', showLine: true, borderColor: '#b35900',
          backgroundColor: '#b35900', pointRadius: 2, borderWidth: 2, borderDash: [6, 4] },
        { label: text('curveEquivalence'), data: [], yAxisID: 'ph', borderColor: '#c00000',
          backgroundColor: '#c00000', pointRadius: 10, pointStyle: 'crossRot', borderWidth: 3 },
        // A line down through each equivalence volume, seen from afar where
        // the cross alone is not.
        { label: '', data: [], yAxisID: 'ph', showLine: true, spanGaps: false, borderColor: '#c00000',
          borderWidth: 2, borderDash: [3, 3], pointRadius: 0 },
      ],
    },
    options: {
      locale: CHART_LOCALE,
      animation: false,
      maintainAspectRatio: false,
      scales: {
        x: { type: 'linear', title: { display: true, text: text('axisVolume') }, ticks: { callback: tickText } },
        ph: { position: 'left', title: { display: true, text: 'pH' }, ticks: { callback: tickText } },
        slope: { position: 'right', title: { display: true, text: text('curveSlope') },
                 grid: { drawOnChartArea: false }, beginAtZero: true, ticks: { callback: tickText } },
      },
      plugins: {
        legend: { labels: { filter: (item) => item.text !== '' } },
        // The equivalence lines are no points to point at.
        tooltip: {
          filter: (item) => item.dataset.label !== '',
          callbacks: {
            title: (items) => text('volumeValue', { v: formatNumber(items[0].parsed.x, 2) }),
            label: (item) => text('pointValue', { label: item.dataset.label, v: formatNumber(item.parsed.y, 2) }),
          },
        },
      },
    },
  });
}

function drawCurve() {
  if (!curveChart) return;
  const [phSet, slopeSet, equivalenceSet, equivalenceLines] = curveChart.data.datasets;
  phSet.data = page.points
    .filter((point) => typeof point.volume_ml === 'number' && typeof point.ph === 'number')
    .map((point) => ({ x: point.volume_ml, y: point.ph }));
  slopeSet.data = slopePoints(page.points);
  equivalenceSet.data = equivalencePoints(page.analysis)
    .filter((point) => typeof point.volume_ml === 'number' && typeof point.ph === 'number')
    .map((point) => ({ x: point.volume_ml, y: point.ph }));
  // From the lowest pH to the highest, a gap (null) between two lines.
  const phs = phSet.data.map((point) => point.y);
  const low = Math.min(...phs);
  const high = Math.max(...phs);
  equivalenceLines.data = equivalenceSet.data.flatMap((point) =>
    [{ x: point.x, y: low }, { x: point.x, y: high }, { x: point.x, y: null }]);
  curveChart.update('none');
}

function drawPointsTable() {
  const body = $('points').tBodies[0];
  const rows = page.points.map((point) => {
    const row = document.createElement('tr');
    for (const [value, decimals] of [[point.n, 0], [point.volume_ml, 2], [point.ph, 2], [point.mv, 0],
                                     [point.temp_c, 1]]) {
      const cell = document.createElement('td');
      cell.textContent = formatNumber(value, decimals);
      row.append(cell);
    }
    return row;
  });
  body.replaceChildren(...rows);
}

// One line of a results list: a term and what it is.
function resultLine(term, value, id) {
  const fragment = document.createDocumentFragment();
  const dt = document.createElement('dt');
  dt.textContent = term;
  const dd = document.createElement('dd');
  dd.textContent = value;
  if (id) dd.id = id;
  fragment.append(dt, dd);
  return fragment;
}

// The decimals a reason's figure is shown with, as the server's English
// sentence gives them; other figures are as short as they can be.
const REASON_DECIMALS = {
  residual_rms_ph: 2, noise_ph: 3, mv: 1, temp_c: 1, buffer_ph: 2, low_ph: 2, high_ph: 2, own_ph: 2,
};

// The reason `key` of an object ("gran_reason" of the analysis, "problem"
// of the electrode check) in the page's language:
// its code's own sentence, said of an acid or a base where the language
// needs it, with its figures in the page's numbers; the server's English
// sentence for a code this page does not know.
function reasonText(holder, key) {
  const code = holder[`${key}_code`];
  const given = holder[`${key}_values`];
  const values = given && typeof given === 'object' ? given : {};
  const keys = [`reason:${code}:${values.analyte}`, `reason:${code}`];
  const template = keys.find((name) => name in T) ?? keys.find((name) => name in TEXTS.en);
  if (typeof code !== 'string' || !template) return holder[key];
  const shown = {};
  for (const [name, value] of Object.entries(values)) {
    shown[name] = typeof value === 'number'
      ? (name in REASON_DECIMALS ? formatNumber(value, REASON_DECIMALS[name]) : formatShortest(value))
      : String(value).slice(0, 200);
  }
  if (typeof values.model === 'string') shown.model = modelText(values);
  for (const name of ['set', 'own_set']) {
    const word = `setName:${values[name]}`;
    if (word in T || word in TEXTS.en) shown[name] = text(word);
  }
  return text(template, shown);
}

// A figure the analysis could not give, with its reason: a student sees why
// (too few points past the equivalence, no titrant given, ...).
function pushReason(lines, term, analysis, key) {
  const reason = reasonText(analysis, key);
  if (typeof reason === 'string' && reason !== '') lines.push([term, `– (${reason})`]);
}

function analysisLines(analysis) {
  const lines = [];
  const equivalences = equivalencePoints(analysis);
  if (equivalences.length === 0) {
    lines.push([text('equivalence', { i: '' }).trim(), text('equivalenceNone'), 'equivalence-1']);
  }
  equivalences.forEach((point, index) => {
    const shown = formatUncertain(point.volume_ml, point.equivalence_uncertainty_ml);
    lines.push([text('equivalence', { i: equivalences.length > 1 ? index + 1 : '' }).trim(),
                text('equivalenceValue', { v: shown, ph: formatNumber(point.ph, 2) }),
                `equivalence-${index + 1}`]);
  });
  if (typeof analysis.gran_equivalence_ml === 'number') {
    lines.push([text('gran'),
                `${formatUncertain(analysis.gran_equivalence_ml, analysis.gran_equivalence_uncertainty_ml)} mL`]);
  } else {
    pushReason(lines, text('gran'), analysis, 'gran_reason');
  }
  if (typeof analysis.pka === 'number') {
    lines.push([text('pka'), formatUncertain(analysis.pka, analysis.pka_uncertainty)]);
  } else {
    pushReason(lines, text('pka'), analysis, 'pka_reason');
  }
  if (typeof analysis.concentration_mol_per_l === 'number') {
    lines.push([text(analysis.analyte === 'base' ? 'concentrationBase' : 'concentration'), text('concentrationValue', {
      v: formatUncertain(analysis.concentration_mol_per_l, combinedUncertainty(analysis), 4) })]);
  } else {
    pushReason(lines, text('concentration'), analysis, 'concentration_reason');
  }
  const fit = analysis.fit;
  if (fit && typeof fit === 'object') {
    // "pKa 4.760 ± 0.010", or pKa1, pKa2, ... for an acid of more protons.
    const listed = Array.isArray(fit.pkas) ? fit.pkas : [];
    const pkas = listed
      .map((pka, k) => `, pKa${listed.length > 1 ? k + 1 : ''}\u00a0${formatUncertain(pka.value, pka.uncertainty)}`)
      .join('');
    lines.push([text('fit'), text('fitValue', {
      model: modelText(fit), pkas,
      // With the burette, the titrant and the sample: the fit's own
      // standard error takes the volumes as exact.
      c: formatUncertain(fit.concentration_mol_per_l,
                         typeof fit.concentration_combined_uncertainty_mol_per_l === 'number'
                           ? fit.concentration_combined_uncertainty_mol_per_l
                           : fit.concentration_uncertainty_mol_per_l, 4),
      rms: formatNumber(fit.residual_rms_ph, 3) })]);
  }
  if (!fit) pushReason(lines, text('fit'), analysis, 'fit_reason');
  if (typeof analysis.noise_ph === 'number') {
    lines.push([text('noise'), `${formatNumber(analysis.noise_ph, 3)} pH`]);
  }
  return lines;
}

// The concentration's combined standard uncertainty from its budget (the end
// point, the burette, the titrant and the sample); the end point's alone
// from an older program without one.
function combinedUncertainty(analysis) {
  const budget = analysis.budget;
  return budget && typeof budget.combined_mol_per_l === 'number'
    ? budget.combined_mol_per_l : analysis.concentration_uncertainty_mol_per_l;
}

function drawAnalysis() {
  const list = $('analysis');
  const lines = page.analysis ? analysisLines(page.analysis) : [];
  list.replaceChildren(...lines.map(([term, value, id]) => resultLine(term, value, id)));
}

// While the meter measures a point or a buffer the server takes nothing
// else: the buttons say so before it has to.
function isBusy() {
  return page.titration.busy || Boolean(page.electrode?.busy);
}

function drawTitrationState() {
  $('titration-busy').hidden = !page.titration.busy;
  $('cancel-point').hidden = !page.titration.busy;
  $('undo-point').disabled = page.points.length === 0 || isBusy();
  $('mode-apply').disabled = isBusy();
  const problem = page.titration.problem;
  $('titration-problem').hidden = !problem;
  setText('titration-problem', problem || '');
}

function drawTitration() {
  drawTitrationState();
  drawCurve();
  drawPointsTable();
  drawAnalysis();
}

// ---------------------------------------------------------------------------
// The electrode check: the buffers in turn, then the electrode's figures.

const BUFFER_STATE_TEXTS = { done: 'bufferDone', waiting: 'bufferWaiting', next: 'bufferNext' };
const VERDICT_TEXTS = {
  good: 'verdictGood', warn: 'verdictWarn', 'wrong-order': 'verdictWrongOrder', replace: 'verdictReplace',
  'check-buffers': 'verdictCheckBuffers',
};

// The server names a buffer by its pH written with a dot ("4.01"): the page
// writes it with its own decimal mark, to the same places.
function bufferNameText(name) {
  const written = String(name);
  const value = parseTyped(written);
  if (value === null) return written.slice(0, 20);
  return formatNumber(value, written.includes('.') ? written.split('.')[1].length : 0);
}

function bufferItem(buffer) {
  const item = document.createElement('li');
  item.className = `buffer buffer-${BUFFER_STATE_TEXTS[buffer.state] ? buffer.state : 'waiting'}`;
  const name = document.createElement('span');
  name.className = 'buffer-name';
  // With "auto" the next buffer is only named once measured.
  name.textContent = buffer.name === '?' ? text('bufferUnknown') : `pH ${bufferNameText(buffer.name)}`;
  const state = document.createElement('span');
  state.className = 'buffer-state';
  state.textContent = text(BUFFER_STATE_TEXTS[buffer.state] || 'bufferWaiting');
  item.append(name, state);
  if (buffer.state === 'done') {
    const values = document.createElement('span');
    values.className = 'buffer-values';
    values.textContent = `pH ${formatNumber(buffer.ph, 2)} · ${formatNumber(buffer.mv, 0)} mV · `
      + `${formatNumber(buffer.temp_c, 1)} °C`;
    item.append(values);
  }
  return item;
}

function electrodeLines(result) {
  const lines = [];
  lines.push([text('slope'), text('slopeValue', { v: formatNumber(result.slope_mv_per_ph, 2),
                                                   p: formatNumber(result.slope_percent, 1) })]);
  lines.push([text('offset'), `${formatNumber(result.offset_mv, 1)} mV`]);
  if (typeof result.zero_point_ph === 'number') {
    lines.push([text('zeroPoint'), `pH ${formatNumber(result.zero_point_ph, 2)}`]);
  }
  lines.push([text('verdict'), VERDICT_TEXTS[result.verdict] ? text(VERDICT_TEXTS[result.verdict])
                                                               : String(result.verdict ?? '–'), 'verdict']);
  return lines;
}

function drawElectrode() {
  const electrode = page.electrode || { buffers: [], busy: false, problem: null, result: null };
  const buffers = Array.isArray(electrode.buffers) ? electrode.buffers : [];
  $('buffer-list').replaceChildren(...buffers.map(bufferItem));
  $('electrode-busy').hidden = !electrode.busy;
  $('cancel-buffer').hidden = !electrode.busy;
  $('electrode-problem').hidden = !electrode.problem;
  setText('electrode-problem', electrode.problem ? reasonText(electrode, 'problem') : '');
  const result = electrode.result;
  $('electrode-result').replaceChildren(
    ...(result ? electrodeLines(result).map(([term, value, id]) => resultLine(term, value, id)) : []));
  $('electrode-result').classList.toggle('verdict-bad', Boolean(result) && result.verdict !== 'good');
  $('next-buffer').disabled = electrode.busy || !buffers.some((buffer) => buffer.state !== 'done');
  $('mode-apply').disabled = isBusy();
}

// ---------------------------------------------------------------------------
// The mode and the record.

const MODE_TEXTS = { watch: 'modeWatch', titration: 'modeTitration', electrode: 'modeElectrode' };

function drawMode() {
  for (const mode of Object.keys(MODE_TEXTS)) document.body.classList.toggle(`mode-${mode}`, page.mode === mode);
  $('titration').hidden = page.mode !== 'titration';
  $('electrode').hidden = page.mode !== 'electrode';
  setText('mode-now', text('modeNow', { mode: text(MODE_TEXTS[page.mode] || 'modeWatch') }));
  // The charts were made while hidden; they size themselves once shown.
  if (page.mode === 'titration') curveChart?.resize();
}

// The form starts from the mode the server is in, and follows it when it
// changes.
function showModeChoice(mode) {
  const choice = document.querySelector(`#mode-form input[name="mode"][value="${mode}"]`);
  if (choice) choice.checked = true;
  drawModeFields();
}

// The form's extra fields follow the chosen mode, not the current one.
function drawModeFields() {
  const chosen = document.querySelector('#mode-form input[name="mode"]:checked').value;
  for (const fields of document.querySelectorAll('#mode-form .fields')) {
    fields.hidden = fields.dataset.for !== chosen;
  }
}

function drawRecord() {
  const electrode = page.mode === 'electrode';
  setText('record-now', page.record ? text('recordNow', { name: page.record.name })
                                    : text(electrode ? 'recordElectrode' : 'recordNone'));
  $('record-problem').hidden = !page.recordProblem;
  setText('record-problem', page.recordProblem || '');
  $('record-start').disabled = Boolean(page.record) || electrode;
  $('record-stop').disabled = !page.record;
  const list = $('records');
  if (page.records.length === 0) {
    const item = document.createElement('li');
    item.textContent = text('recordsNone');
    list.replaceChildren(item);
    return;
  }
  list.replaceChildren(...page.records.map((name) => {
    const item = document.createElement('li');
    const link = document.createElement('a');
    link.href = `records/${encodeURIComponent(name)}`;
    link.download = name;
    link.textContent = name;
    item.append(link);
    return item;
  }));
}

// Without the token the page only shows: the controls are taken out of the
// page (the style hides every .control), as the server would refuse them.
function drawControl() {
  document.body.classList.toggle('view-only', !page.control);
  $('view-only').hidden = page.control;
  $('control-lost').hidden = !page.controlLost;
  setText('control-lost', page.controlLost ? text(page.controlLost) : '');
}

// A token that controls no more is said, with how to get control again:
// after serve was started again the page would otherwise only go quiet.
function takeControl(control) {
  page.control = Boolean(TOKEN) && control === true;
  if (page.control) {
    page.hadControl = true;
    rememberControl();
  }
  const lost = Boolean(TOKEN) && !page.control;
  page.controlLost = lost ? (page.hadControl || tokenControlledBefore() ? 'sessionChanged' : 'tokenRefused') : null;
}

function drawLink() {
  $('link-state').hidden = page.linkUp;
  setText('link-state', text('linkLost'));
}

// ---------------------------------------------------------------------------
// Taking in what the server says.

// A row without a value (the meter silent, the port gone) leaves the last
// digits in place, greyed as they age: the room still sees what was last
// measured, and the chart gets its gap.
function hasValues(reading) {
  return Boolean(reading) && ['ph', 'mv', 'temp_c'].some((key) => typeof reading[key] === 'number');
}

function showReading(reading, ageSeconds) {
  if (!hasValues(reading) && hasValues(page.reading)) return;
  page.reading = reading;
  page.readingAge = reading && typeof ageSeconds === 'number' ? ageSeconds : null;
  page.readingReceived = performance.now();
}

function takeReading(reading) {
  addToHistory(reading);
  showReading(reading, 0);
  drawReading();
  drawLiveChart();
}

function takeTitration(titration) {
  if (!titration) return;
  if (Array.isArray(titration.points)) page.points = titration.points;
  if ('analysis' in titration) page.analysis = titration.analysis;
  page.titration = { busy: Boolean(titration.busy),
                     problem: titration.problem ? reasonText(titration, 'problem') : null };
}

function takeStatus(status, wholeState = false) {
  // A mode switched from another page starts afresh: read it all again.
  if (!wholeState && status.mode && status.mode !== page.mode) refreshState();
  if (status.meter) page.meter = status.meter;
  if (status.mode && status.mode !== page.mode) {
    page.mode = status.mode;
    showModeChoice(page.mode);
  }
  if ('record' in status) page.record = status.record;
  // A record that could not be written is said once it happens, until the
  // next record starts.
  if (status.record_problem) page.recordProblem = status.record_problem;
  if (status.record) page.recordProblem = null;
  // A record started is a file of this run: the download links need not
  // wait for the next reading of the whole state.
  if (status.record?.name && !page.records.includes(status.record.name)) {
    page.records = page.records.concat([status.record.name]);
  }
  if (Array.isArray(status.records)) page.records = status.records;
  if (status.titration) {
    page.titration = { busy: Boolean(status.titration.busy),
                       problem: status.titration.problem ? reasonText(status.titration, 'problem') : null };
  }
  if (status.electrode) page.electrode = status.electrode;
  drawAll();
}

function takeState(state) {
  takeControl(state.control);
  page.interval = state.session?.interval_s || 1;
  setText('port', state.session?.port || '');
  takeTitration(state.titration);
  takeStatus(state, true);
  if (state.reading) addToHistory(state.reading);
  // A silent meter's latest sample has no value: the digits are the last
  // value's, with its own age.
  if (hasValues(state.last_value)) showReading(state.last_value, state.last_value_age_s);
  else showReading(state.reading, state.age_s);
  drawAll();
}

function takePoint(point) {
  if (typeof point.removed === 'number') {
    page.points = page.points.filter((kept) => kept.n !== point.removed);
  } else {
    page.points = page.points.filter((kept) => kept.n !== point.n).concat([point]);
    page.titration.busy = false;
  }
  // Fewer points than the analysis needs: the old results no longer hold.
  if (typeof point.removed === 'number') page.analysis = null;
  drawTitration();
}

function drawAll() {
  drawControl();
  drawLink();
  drawMode();
  drawReading();
  drawLiveChart();
  drawTitration();
  drawElectrode();
  drawRecord();
}

// A broken message is dropped, not let stop the page.
function parsed(event) {
  try {
    return JSON.parse(event.data);
  } catch (error) {
    return null;
  }
}

const EVENT_HANDLERS = {
  reading: (data) => takeReading(data),
  point: (data) => takePoint(data),
  analysis: (data) => { page.analysis = data; drawTitration(); },
  status: (data) => takeStatus(data),
};

// The stream of events. EventSource reconnects by itself; each (re)connection
// reads the whole state again, as events may have been missed meanwhile.
function listen() {
  const source = new EventSource('api/events');
  source.addEventListener('open', () => {
    page.linkUp = true;
    loadHistory();
    refreshState();
  });
  source.addEventListener('error', () => {
    page.linkUp = false;
    drawLink();
    // Closed for good (e.g. the server answered with an error): start over.
    if (source.readyState === EventSource.CLOSED) setTimeout(listen, 3000);
  });
  for (const [name, handler] of Object.entries(EVENT_HANDLERS)) {
    source.addEventListener(name, (event) => {
      const data = parsed(event);
      if (data && typeof data === 'object') handler(data);
    });
  }
}

async function refreshState() {
  try {
    takeState(await getState());
  } catch (error) {
    page.linkUp = false;
    drawLink();
  }
}

// ---------------------------------------------------------------------------
// What a person does.

function onAddPoint(event) {
  event.preventDefault();
  const field = $('volume');
  const typed = field.value.trim();
  if (typed.toLowerCase() === 'u') {
    field.value = '';
    onUndoPoint();
    return;
  }
  if (typed === '') return;
  const volume = parseTyped(typed);
  if (volume === null) {
    showMessage(text('badNumber', { text: typed.slice(0, 20) }));
    return;
  }
  post('api/titration/point', { volume_ml: volume }).then((answer) => {
    if (!answer) return;
    field.value = '';
    page.titration.busy = true;
    drawTitrationState();
  });
}

function onUndoPoint() {
  post('api/titration/undo');
}

// An empty optional field sends null: the server then leaves that part out.
function optionalNumber(id) {
  const typed = $(id).value.trim();
  if (typed === '') return { value: null };
  const value = parseTyped(typed);
  return value === null ? { error: typed } : { value };
}

function modeRequest(mode) {
  if (mode === 'titration') {
    const titrant = optionalNumber('titrant');
    const sample = optionalNumber('sample');
    const bad = titrant.error ?? sample.error;
    if (bad !== undefined) return { error: bad };
    return { body: { mode, titrant_molar: titrant.value, sample_ml: sample.value } };
  }
  if (mode === 'electrode') {
    // French writers may list buffers as "4,01;7,00": the server takes dots
    // and commas between them.
    let buffers = $('buffers').value.trim() || 'auto';
    if (buffers.includes(';')) buffers = buffers.split(';').map((item) => item.trim().replace(',', '.')).join(',');
    return { body: { mode, buffers, buffer_set: $('buffer-set').value || null } };
  }
  return { body: { mode } };
}

function onModeSubmit(event) {
  event.preventDefault();
  const mode = document.querySelector('#mode-form input[name="mode"]:checked').value;
  const request = modeRequest(mode);
  if (request.error !== undefined) {
    showMessage(text('badNumber', { text: request.error.slice(0, 20) }));
    return;
  }
  post('api/mode', request.body).then((answer) => {
    if (!answer) return;
    // Points and results of the last titration belong to it alone.
    if (mode === 'titration') { page.points = []; page.analysis = null; }
    refreshState();
  });
}

const RECORD_NAME = /^[A-Za-z0-9_-][A-Za-z0-9_.-]{0,63}$/;

function onRecordStart(event) {
  event.preventDefault();
  const name = $('record-name').value.trim();
  if (!RECORD_NAME.test(name)) {
    showMessage(text('badName'));
    return;
  }
  post('api/record/start', { name }).then((answer) => {
    if (!answer) return;
    $('record-name').value = '';
    refreshState();
  });
}

function onRecordStop() {
  post('api/record/stop').then((answer) => { if (answer) refreshState(); });
}

function onRangeClick(event) {
  const button = event.target.closest('button[data-range]');
  if (!button) return;
  page.rangeSeconds = Number(button.dataset.range);
  // Pressed, for a screen reader; a mark beside the colour for every eye.
  for (const other of $('range').querySelectorAll('button')) {
    other.classList.toggle('chosen', other === button);
    other.setAttribute('aria-pressed', String(other === button));
  }
  drawLiveChart();
}

// ---------------------------------------------------------------------------

function fillTexts() {
  document.documentElement.lang = T === TEXTS.fr ? 'fr' : 'en';
  for (const element of document.querySelectorAll('[data-text]')) {
    element.textContent = text(element.dataset.text);
  }
}

// The buffers' field starts in the page's numbers too: "4,01;7,00;10,01" in
// French, where a comma cannot part the values.
function fillBufferField() {
  const field = $('buffers');
  const values = field.defaultValue.split(',').map(parseTyped);
  if (values.includes(null)) return;
  const comma = formatNumber(0.5, 1).includes(',');
  field.value = values.map((value) => formatNumber(value, 2)).join(comma ? ';' : ',');
}

function start() {
  fillTexts();
  fillBufferField();
  if (typeof Chart === 'function') {
    // Chart.js's 12 px labels are lost on a projector.
    Chart.defaults.font.size = 14;
    makeLiveChart();
    makeCurveChart();
  }
  $('point-form').addEventListener('submit', onAddPoint);
  $('undo-point').addEventListener('click', onUndoPoint);
  $('mode-form').addEventListener('submit', onModeSubmit);
  $('mode-form').addEventListener('change', drawModeFields);
  $('record-form').addEventListener('submit', onRecordStart);
  $('record-stop').addEventListener('click', onRecordStop);
  $('next-buffer').addEventListener('click', () => post('api/electrode/next'));
  // The wait ends at the server, which then says so in the status.
  $('cancel-point').addEventListener('click', () => post('api/wait/cancel'));
  $('cancel-buffer').addEventListener('click', () => post('api/wait/cancel'));
  $('range').addEventListener('click', onRangeClick);
  drawModeFields();
  drawAll();
  setInterval(drawAge, 1000);
  // The state at once, whether or not the stream of events comes up.
  refreshState();
  listen();
}

start();
