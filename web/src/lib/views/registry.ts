// Every view of the page, once. The main area (shell/AppRoot), the header tabs (shell/HeaderNav),
// the context menu (shell/ContextMenu) and the start-up's choice of view (startup.ts) read these
// tables; no other code lists views. A row whose `load` is null is a view not built yet: it is
// never shown, and no tab or menu item offers it. How to add a view: ./README.md.
import type { Component } from 'svelte';
import type { TextKey } from '$lib/i18n/dictionary';
import { aiStatus } from '$lib/stores/aiStatus.svelte';
import type { SearchTab } from '$lib/stores/ui.svelte';
import { ui } from '$lib/stores/ui.svelte';

// A view's page, imported when it is first shown.
export type Loader = () => Promise<{ default: Component }>;

export interface ViewRow {
  // What must be open for the main area to show the view; without it the welcome page shows.
  needs: 'nothing' | 'novel' | 'chapter';
  load: Loader | null;
  // The header tab, placed by `order`; a tab is enabled with a novel open, or always when
  // `withoutNovel`.
  tab?: { label: TextKey; order: number; withoutNovel?: boolean };
  // Items of the context menu (shown while a novel is open), placed by `order`; `searchTab`
  // picks the search page's tab before the move.
  menu?: { label: TextKey; order: number; searchTab?: SearchTab }[];
}

// The views of the main area, by the name `ui.currentView` holds.
export const VIEWS = {
  welcome: {
    needs: 'nothing',
    load: () => import('./welcome/WelcomePage.svelte'),
  },
  chapters: {
    needs: 'novel',
    load: () => import('./writing/ChapterList.svelte'),
    tab: { label: 'chapters', order: 1 },
    menu: [{ label: 'chapters', order: 1 }],
  },
  paragraphs: {
    needs: 'chapter',
    load: () => import('./writing/ParagraphEditor.svelte'),
  },
  edit: {
    needs: 'nothing',
    load: () => import('./edit/ParagraphEditPage.svelte'),
  },
  search: {
    needs: 'nothing',
    load: () => import('./search/SearchPage.svelte'),
    tab: { label: 'searchBtn', order: 2 },
    menu: [
      { label: 'searchBtn', order: 2 },
      { label: 'knowledgeTab', order: 6, searchTab: 'data' },
    ],
  },
  repetition: {
    needs: 'nothing',
    load: () => import('./repetition/RepetitionPage.svelte'),
    tab: { label: 'analysisRepetition', order: 3 },
    menu: [{ label: 'analysisRepetition', order: 3 }],
  },
  rep_results: {
    needs: 'nothing',
    load: () => import('./repetition/ResultsPage.svelte'),
  },
  trace: {
    needs: 'novel',
    load: () => import('./trace/TracePage.svelte'),
    tab: { label: 'tracePage', order: 4 },
    menu: [{ label: 'tracePage', order: 4 }],
  },
  critique: {
    needs: 'novel',
    load: () => import('./critique/CritiquePage.svelte'),
    tab: { label: 'critiqueTab', order: 5 },
    menu: [{ label: 'critiqueTab', order: 5 }],
  },
  models: {
    needs: 'nothing',
    load: () => import('./models/ModelManagerPage.svelte'),
    tab: { label: 'model_navTab', order: 6, withoutNovel: true },
  },
  export: {
    needs: 'nothing',
    load: () => import('./export/ExportPage.svelte'),
    tab: { label: 'analysisOverview', order: 7 },
    menu: [{ label: 'analysisOverview', order: 7 }],
  },
  import: {
    needs: 'nothing',
    load: () => import('./import/ImportPage.svelte'),
    tab: { label: 'importTab', order: 8, withoutNovel: true },
    menu: [{ label: 'importTab', order: 8 }],
  },
} satisfies Record<string, ViewRow>;

export type ViewName = keyof typeof VIEWS;

// Panels over the layout, each shown while its flag is set.
export interface PanelRow {
  shown: () => boolean;
  load: Loader | null;
}

export const PANELS = {
  guide: {
    shown: () => ui.showGuide,
    load: () => import('./guide/GuideDrawer.svelte'),
  },
  about: {
    shown: () => ui.showAbout,
    load: () => import('./about/AboutPanel.svelte'),
  },
  chat: {
    shown: () => aiStatus.showChat,
    load: () => import('./chat/ChatPanel.svelte'),
  },
} satisfies Record<string, PanelRow>;

export type PanelName = keyof typeof PANELS;

const rows = (): [ViewName, ViewRow][] => Object.entries(VIEWS) as [ViewName, ViewRow][];

export function viewRow(name: ViewName): ViewRow {
  return VIEWS[name];
}

export interface HeaderTab {
  view: ViewName;
  label: TextKey;
  withoutNovel: boolean;
}

// The tabs of the built views, in order.
export function headerTabs(): HeaderTab[] {
  return rows()
    .flatMap(([view, row]) => (row.load !== null && row.tab ? [{ view, ...row.tab }] : []))
    .sort((a, b) => a.order - b.order)
    .map(({ view, label, withoutNovel }) => ({ view, label, withoutNovel: withoutNovel ?? false }));
}

export interface MenuItem {
  view: ViewName;
  label: TextKey;
  searchTab?: SearchTab;
}

// The context menu's items for the built views, in order.
export function menuItems(): MenuItem[] {
  return rows()
    .filter(([, row]) => row.load !== null)
    .flatMap(([view, row]) => (row.menu ?? []).map((item) => ({ view, ...item })))
    .sort((a, b) => a.order - b.order)
    .map(({ view, label, searchTab }) => ({ view, label, searchTab }));
}

// The built panels.
export function builtPanels(): [PanelName, PanelRow & { load: Loader }][] {
  return (Object.entries(PANELS) as [PanelName, PanelRow][]).filter(
    (entry): entry is [PanelName, PanelRow & { load: Loader }] => entry[1].load !== null,
  );
}
