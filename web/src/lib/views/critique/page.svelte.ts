// The critique page's settings: the level, the data mode, the chosen chapter and criterion, and
// each level's last run. They outlive the page like the run does, and start afresh with another
// novel.
import type { Chapter } from '$lib/api';
import { critiqueRun, type CritiqueLevel, type CritiqueRunStore, type RunSnapshot } from '$lib/stores/critiqueRun.svelte';
import { novelStore } from '$lib/stores/novels.svelte';
import { ui } from '$lib/stores/ui.svelte';
import type { DataMode } from './chain';
import { criterionComplete, type CriterionId } from './criteria';

export const NOVEL_MIN_CHAPTERS = 2;
export const NOVEL_MIN_PARAGRAPHS = 24;
export const CHAPTER_MIN_PARAGRAPHS = 3;
export const REPR_MIN_PARAGRAPHS = 3;

// What the start button depends on besides the page's own settings.
export interface StartConditions {
  modelReady: boolean;
  novelOpen: boolean;
  chapters: Chapter[];
  dataReady: boolean;
}

const paragraphsOf = (chapters: Chapter[]) => chapters.reduce((sum, chapter) => sum + (chapter.paragraph_count ?? 0), 0);

export class CritiquePageState {
  level = $state<CritiqueLevel>('novel');
  dataMode = $state<DataMode>('struct');
  chapterId = $state<number | null>(null);
  criterion = $state<CriterionId>('structure');
  customName = $state('');
  customDesc = $state('');
  // The custom criterion as a run last sent it: what differs is typed and not sent, which the
  // window's close asks about.
  #sentCustom = $state({ name: '', desc: '' });
  customUnsent = $derived(
    (this.customName.trim() !== '' || this.customDesc.trim() !== '') &&
      (this.customName !== this.#sentCustom.name || this.customDesc !== this.#sentCustom.desc),
  );
  private snapshots: Partial<Record<CritiqueLevel, RunSnapshot>> = {};
  private run: CritiqueRunStore;

  constructor(run: CritiqueRunStore = critiqueRun) {
    this.run = run;
  }

  // Another novel: its own empty run, no chapter chosen, no level's run kept.
  openNovel(novelId: number | null): void {
    if (this.run.novelId === novelId) return;
    this.run.resetResults();
    this.run.novelId = novelId;
    this.chapterId = null;
    this.snapshots = {};
  }

  // The novel whose page holds the custom criterion was deleted: the criterion typed for it goes.
  forgetNovel(novelId: number): void {
    if (this.run.novelId !== novelId) return;
    this.customName = '';
    this.customDesc = '';
    this.#sentCustom = { name: '', desc: '' };
  }

  // The level keeps its last run; the one entered gets its own back. Refused while a run is
  // active or a card is regenerated.
  switchLevel(level: CritiqueLevel): boolean {
    if (level === this.level || this.run.running || this.run.regenerating) return false;
    this.snapshots[this.level] = this.run.snapshot();
    this.level = level;
    this.run.restore(this.snapshots[level] ?? null);
    return true;
  }

  // A run starts with the page's settings.
  started(): void {
    if (this.criterion === 'custom' && this.level !== 'data') this.#sentCustom = { name: this.customName, desc: this.customDesc };
  }

  canStart(conditions: StartConditions): boolean {
    if (!conditions.modelReady || !conditions.novelOpen || this.run.running) return false;
    const complete = criterionComplete(this.criterion, this.customName, this.customDesc);
    switch (this.level) {
      case 'novel':
        return complete && conditions.chapters.length >= NOVEL_MIN_CHAPTERS && paragraphsOf(conditions.chapters) >= NOVEL_MIN_PARAGRAPHS;
      case 'chapter': {
        const chapter = conditions.chapters.find((each) => each.id === this.chapterId);
        return complete && chapter !== undefined && (chapter.paragraph_count ?? 0) >= CHAPTER_MIN_PARAGRAPHS;
      }
      case 'data':
        return conditions.dataReady && (this.dataMode !== 'repr' || paragraphsOf(conditions.chapters) >= REPR_MIN_PARAGRAPHS);
    }
  }
}

export const critiquePage = new CritiquePageState();
ui.guardClosing(() => critiquePage.customUnsent);
novelStore.onDelete((id) => critiquePage.forgetNovel(id));
