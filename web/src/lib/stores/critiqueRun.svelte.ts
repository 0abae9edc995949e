// The critique page's run: its cards and the state of its buttons. It outlives the page, so a
// run goes on while the author is elsewhere; the sidebar and the header lock navigation while
// `running` is true. The run itself is driven by views/critique/chain.ts.

export type CritiqueLevel = 'novel' | 'chapter' | 'data';
export type BatchKind = 'note' | 'condense' | 'final' | 'datacard';
export type BatchStatus = 'loading' | 'streaming' | 'done';

// One card.
export interface CritiqueBatch {
  kind: BatchKind;
  label: string;
  // What the head names after its tag: the criterion (final), the chapter (condense).
  subject: string;
  text: string;
  status: BatchStatus;
  // Notes: the paragraph's text and where it comes from; condense cards: the chapter.
  content: string;
  paraId: number | null;
  chapterId: number | null;
  chapterNumber: number | null;
  chapterName: string;
  paraInfo: { chapterNumber: number; paraNumber: number } | null;
  // Data cards: the request's action; data level: the label stored with the card.
  action: string;
  saveLabel: string;
  // While the card is regenerated: the text being typed over and the cursor in it.
  regenning: boolean;
  regenAnimText: string;
  regenCursorPos: number;
}

// The settings of the last started run, kept for regenerating cards and saving.
export interface RegenConfig {
  novelId: number;
  novelName: string;
  lang: string;
  criterionName: string;
  criterionDesc: string;
  level: CritiqueLevel;
  chapterName: string;
  ctype: 'novel_critique' | 'chapter_critique' | 'data_critique';
  chapterId: number | null;
}

// The run fields that each level keeps for itself when the author switches levels.
export interface RunSnapshot {
  batches: CritiqueBatch[];
  showForm: boolean;
  saved: boolean;
  batchTotal: number;
  errorMsg: string;
  regenConfig: RegenConfig | null;
  savedIds: number[];
}

// A step in flight: cancelling it fails the step.
export interface StepHandle {
  done: Promise<string | null>;
  cancel(): void;
}

export function newBatch(fields: Partial<CritiqueBatch> & Pick<CritiqueBatch, 'kind' | 'label'>): CritiqueBatch {
  return {
    subject: '',
    text: '',
    status: 'loading',
    content: '',
    paraId: null,
    chapterId: null,
    chapterNumber: null,
    chapterName: '',
    paraInfo: null,
    action: '',
    saveLabel: '',
    regenning: false,
    regenAnimText: '',
    regenCursorPos: 0,
    ...fields,
  };
}

export class CritiqueRunStore {
  batches = $state<CritiqueBatch[]>([]);
  running = $state(false);
  showForm = $state(true);
  saved = $state(false);
  saving = $state(false);
  saveFailed = $state(false);
  batchTotal = $state(0);
  errorMsg = $state('');
  novelId = $state<number | null>(null);
  regenConfig = $state<RegenConfig | null>(null);
  savedIds = $state<number[]>([]);

  doneCount = $derived(this.batches.filter((batch) => batch.status === 'done').length);
  regenerating = $derived(this.batches.some((batch) => batch.regenning));

  // Not shown: which run is current (a chain that was cancelled or superseded stops at its next
  // step), whether it was cancelled, and the step in flight.
  generation = 0;
  cancelled = false;
  current: StepHandle | null = null;

  resetResults(): void {
    this.generation += 1;
    this.batches = [];
    this.saved = false;
    this.saving = false;
    this.saveFailed = false;
    this.batchTotal = 0;
    this.errorMsg = '';
    this.running = false;
    this.showForm = true;
    this.regenConfig = null;
    this.savedIds = [];
    this.cancelled = false;
    this.current = null;
  }

  // Adds a card; the returned card is the store's own (reactive) copy.
  addBatch(batch: CritiqueBatch): CritiqueBatch {
    this.batches.push(batch);
    return this.batches[this.batches.length - 1];
  }

  snapshot(): RunSnapshot {
    return {
      batches: $state.snapshot(this.batches),
      showForm: this.showForm,
      saved: this.saved,
      batchTotal: this.batchTotal,
      errorMsg: this.errorMsg,
      regenConfig: $state.snapshot(this.regenConfig),
      savedIds: [...this.savedIds],
    };
  }

  // Restores a level's snapshot, or the reset state without one.
  restore(snapshot: RunSnapshot | null): void {
    const novelId = this.novelId;
    this.resetResults();
    this.novelId = novelId;
    if (!snapshot) return;
    this.batches = snapshot.batches;
    this.showForm = snapshot.showForm;
    this.saved = snapshot.saved;
    this.batchTotal = snapshot.batchTotal;
    this.errorMsg = snapshot.errorMsg;
    this.regenConfig = snapshot.regenConfig;
    this.savedIds = snapshot.savedIds;
  }
}

export const critiqueRun = new CritiqueRunStore();
